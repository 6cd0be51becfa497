// What the store tells the sysop, on standard error when the run ends, about
// a file the platform refused, and which failures of a look-up or an open
// only mean that there is no such game file.
#pragma once

#include <string_view>

#include "platform/errors.h"

namespace chronofix {

// No file there for the passes: no such name (or no such directory on the
// way), access denied, or something that is no regular file.
bool meansAbsent(const platform::SystemError& failure);

// Records the failure number of `failure` as pending, with a note naming
// `name` when the platform refused the file for a reason of its own.
void recordRefusal(const platform::SystemError& failure, std::string_view name);

}  // namespace chronofix
