// What each system's layer (platform/posix/, platform/windows/) gives the
// shared clock: the local date and time as the system tells it. Only
// platform/clock.cpp calls it; everything else reads the clock through
// platform/clock.h, which a test may fix.
#pragma once

#include "platform/clock.h"

namespace chronofix::platform {

// A clock that cannot be read leaves the reading at its defaults.
ClockReading readSystemClock();

}  // namespace chronofix::platform
