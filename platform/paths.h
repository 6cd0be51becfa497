// Names cut at their last slash: the directory that holds a file, and the
// file's own name in it.
#pragma once

#include <string>

namespace chronofix::platform {

struct PathParts {
    std::string directory;  // "" when the name has no slash, "/" for a file in the root
    std::string base;       // what follows the last slash: the whole name when it has none
};

PathParts splitPath(const std::string& name);

// The name of another file in the same directory, the directory spelt as
// `name` spells it (so "d//a" gives "d//" + base).
std::string siblingName(const std::string& name, const std::string& base);

}  // namespace chronofix::platform
