// A file deleted by a path as a run deletes a record file it found: looked
// up (its links followed), asked about, then deleted by the directory and
// base found.
#pragma once

#include <string>

#include "platform/files.h"
#include "platform/regular.h"

namespace chronofix::testing {

inline platform::SystemError deletePath(const std::string& path, platform::Freeing& freeing) {
    platform::FoundFile found;
    if (platform::SystemError failure = platform::findRegular(path, found)) return failure;
    (void)platform::askAccess(found);
    return platform::deleteFound(found, freeing);
}

}  // namespace chronofix::testing
