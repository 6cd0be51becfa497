/*
 * Enters and names the working directory; a failed change comes back as a bare errno, which
 * directoryErrorText puts into words.
 */
#include "platform/directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/syscall.h"

namespace chronofix::platform {

int changeDirectory(const std::string& path) {
    return callOn(Call::changeDirectory, path, [&] { return ::chdir(path.c_str()); }).failure.error;
}

std::string workingDirectory() {
    std::string name(4096, '\0');
    if (::getcwd(name.data(), name.size()) == nullptr) return ".";
    // Cuts the zero padding at getcwd's terminator: "/games" keeps 6 of the 4096 bytes.
    name.resize(name.find('\0'));
    return name;
}

std::string directoryErrorText(int err) {
    switch (err) {
        case ENOENT:
            return "no such directory";
        case ENOTDIR:
            return "not a directory";
        case EACCES:
            return "permission denied";
        default:
            // Copied into the returned string, so a later strerror call cannot alter it.
            return std::strerror(err);
    }
}

}  // namespace chronofix::platform
