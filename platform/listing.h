// The names in a directory, read once. The game files are found by name in
// that list, since the host's file names tell upper from lower case and the
// game's do not.
#pragma once

#include <string>
#include <vector>

#include "platform/errors.h"

namespace chronofix::platform {

// Fills `names` with every name in `directory` except "." and "..", in the
// order the system gives them, or leaves it empty and reports the failure.
// Each step (the open, every entry read, the close) is one Call::listDirectory
// through the fault seam. A directory that is missing, or a name that is no
// directory, fails with the path-not-found errno of a missing directory.
SystemError listDirectory(const std::string& directory, std::vector<std::string>& names);

}  // namespace chronofix::platform
