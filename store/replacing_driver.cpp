#include "store/replacing_driver.h"

#include "platform/replace.h"
#include "store/refusals.h"

namespace chronofix {

namespace {

int failureOf(const platform::SystemError& failure, const TextFile& file) {
    if (!failure) return 0;
    recordRefusal(failure, file.name);
    return takeIoFailure();
}

// The bytes go to the replacement's checksum as they go to the disk.
int replacingWrite(TextFile& file) {
    platform::noteWritten(file.handle, file.buffer.data(), static_cast<std::size_t>(file.position));
    return diskWrite(file);
}

// The failure that lost bytes is already recorded; the original stays.
bool takeHandle(TextFile& file, platform::Handle& handle) {
    handle = file.handle;
    file.handle = platform::noHandle;
    if (!file.lostOutput) return true;
    platform::abandonReplacement(handle);
    return false;
}

int replacingClose(TextFile& file) {
    platform::Handle handle = platform::noHandle;
    if (!takeHandle(file, handle)) return 0;
    return failureOf(platform::commitReplacement(handle), file);
}

int stagingClose(TextFile& file) {
    platform::Handle handle = platform::noHandle;
    if (!takeHandle(file, handle)) return 0;
    return failureOf(platform::finishReplacement(handle), file);
}

// The replacement has begun: a disk file, whole blocks as the buffer fills,
// the rest at the close.
template <int (*close)(TextFile&)>
int replacingOpen(TextFile& file) {
    file.driver.transfer = replacingWrite;
    file.driver.flush = nullptr;
    file.driver.close = close;
    return 0;
}

// The replacement could not begin: the open fails with what it recorded.
int refusedOpen(TextFile&) {
    return takeIoFailure();
}

}  // namespace

// The replacement begins here, where the source is at hand (the driver's
// calls carry only the file).
void assignReplacing(TextFile& file, std::string_view name, GameSource& source, Replacing when) {
    assignName(file, name);
    platform::SystemError failure = platform::beginReplacement(source.found(), file.handle);
    recordIoFailure(failureOf(failure, file));
    if (failure) {
        file.driver.open = refusedOpen;
    } else {
        file.driver.open =
            when == Replacing::now ? replacingOpen<replacingClose> : replacingOpen<stagingClose>;
    }
}

}  // namespace chronofix
