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

int replacingClose(TextFile& file) {
    platform::Handle handle = file.handle;
    file.handle = platform::noHandle;
    // The failure that lost the bytes is already recorded; the original stays.
    if (file.lostOutput) {
        platform::abandonReplacement(handle);
        return 0;
    }
    return failureOf(platform::commitReplacement(handle), file);
}

// The replacement has begun: a disk file, whole blocks as the buffer fills,
// the rest at the close.
int replacingOpen(TextFile& file) {
    file.driver.transfer = diskWrite;
    file.driver.flush = nullptr;
    file.driver.close = replacingClose;
    return 0;
}

// The replacement could not begin: the open fails with what it recorded.
int refusedOpen(TextFile&) {
    return takeIoFailure();
}

}  // namespace

// The replacement begins here, where the source is at hand (the driver's
// calls carry only the file).
void assignReplacing(TextFile& file, std::string_view name, GameSource& source) {
    assignName(file, name);
    platform::SystemError failure = platform::beginReplacement(source.found(), file.handle);
    recordIoFailure(failureOf(failure, file));
    file.driver.open = failure ? refusedOpen : replacingOpen;
}

}  // namespace chronofix
