// The completion of a failure on a name: whether its directory is there,
// asked of the file system at once.
#include "platform/errors.h"

#include <sys/stat.h>
#include <cerrno>

#include "platform/directory.h"
#include "platform/seam.h"

namespace chronofix::platform {

SystemError failedOnName(SystemError failure, const std::string& name) {
    if (failure.error != ENOENT || failure.call == Call::create) return failure;
    std::string directory = splitPath(name).directory;
    if (directory.empty()) return failure;
    struct stat info {};
    CallResult probe =
        callOn(Call::status, directory, [&] { return ::stat(directory.c_str(), &info); });
    failure.directoryMissing = probe.failure || !S_ISDIR(info.st_mode);
    return failure;
}

}  // namespace chronofix::platform
