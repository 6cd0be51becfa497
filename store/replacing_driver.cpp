#include "store/replacing_driver.h"

#include "platform/replace.h"

namespace chronofix {

namespace {

int replacingClose(TextFile& file) {
    platform::Handle handle = file.handle;
    file.handle = platform::noHandle;
    // The failure that lost the bytes is already recorded; the original stays.
    if (file.lostOutput) {
        platform::abandonReplacement(handle);
        return 0;
    }
    return platform::failureNumberOf(platform::commitReplacement(handle));
}

int replacingOpen(TextFile& file) {
    if (int result = platform::failureNumberOf(platform::beginReplacement(file.name, file.handle));
        result != 0)
        return result;
    // A disk file: whole blocks as the buffer fills, the rest at the close.
    file.driver.transfer = diskWrite;
    file.driver.flush = nullptr;
    file.driver.close = replacingClose;
    return 0;
}

}  // namespace

void assignReplacing(TextFile& file, std::string_view name) {
    assignName(file, name);
    file.driver.open = replacingOpen;
}

}  // namespace chronofix
