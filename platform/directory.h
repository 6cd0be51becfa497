// The working directory of the process.
#pragma once

#include <string>

namespace chronofix::platform {

// Makes `path` the working directory. Returns 0, or the errno of the failure
// (ENOENT: it does not exist, ENOTDIR: it is no directory, EACCES: it may not
// be entered, ...).
int changeDirectory(const std::string& path);

// The working directory's absolute name, for a summary; "." when the
// system cannot tell it.
std::string workingDirectory();

// A short English text for an errno that changeDirectory returned, for the
// message to the user.
std::string directoryErrorText(int err);

}  // namespace chronofix::platform
