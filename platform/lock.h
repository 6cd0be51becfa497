// The game directory's lock: one run at a time in a directory. The lock is
// an advisory lock on the directory itself (no lock file to leave behind),
// held by an open handle of it until the process ends.
#pragma once

#include "platform/errors.h"

namespace chronofix::platform {

// Takes the lock on the current directory without waiting. `heldElsewhere`
// is true when another process holds it (the failure is then EWOULDBLOCK).
SystemError lockCurrentDirectory(bool& heldElsewhere);

}  // namespace chronofix::platform
