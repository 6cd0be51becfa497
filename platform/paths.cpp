// Names cut at their last slash, and the words for a working directory that
// could not be entered: text only, the same on every system.
#include <cerrno>
#include <cstring>

#include "platform/directory.h"

namespace chronofix::platform {

// ==== Names cut at their last slash =============================================================
namespace {

// Where the file's own name starts.
std::size_t baseStart(const std::string& name) {
    auto slash = name.find_last_of('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

}  // namespace

PathParts splitPath(const std::string& name) {
    std::size_t start = baseStart(name);
    if (start == 0) return {"", name};
    // For "/a" start is 1 and the cut would leave "", hence "/"; "d//a" gives "d/" and "a".
    return {start == 1 ? "/" : name.substr(0, start - 1), name.substr(start)};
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
            return std::strerror(err);
    }
}

}  // namespace chronofix::platform
