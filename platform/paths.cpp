/*
 * Both functions cut at the offset baseStart finds, by the text alone, without asking the file
 * system.
 */
#include "platform/paths.h"

namespace chronofix::platform {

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

std::string siblingName(const std::string& name, const std::string& base) {
    return name.substr(0, baseStart(name)) + base;
}

}  // namespace chronofix::platform
