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
// Nothing under the name any more, or not the way there: no such name or no
// such directory on the way, and no refusal of the platform's own.
bool meansGone(const platform::SystemError& failure);

// The failure number of `failure`, for the caller's stop or driver; a note
// naming `name` is kept when the platform refused the file for a reason of
// its own.
[[nodiscard]] int noteRefusal(const platform::SystemError& failure, std::string_view name);

}  // namespace chronofix
