// The current daynum: today's day count since 1 January 1985 plus the time of
// day as a fraction of a day, from one reading of the system clock.
#pragma once

#include <string>

#include "platform/clock.h"
#include "runtime/real6.h"

namespace chronofix {

// Date text MM/DD/YYYY of a clock reading: month and day with a leading zero,
// the year in its four digits.
std::string todayText(const platform::ClockReading& reading);

// Seconds since midnight with hundredths, 0 to 86399.99.
Real6 secondsOfDay(const platform::ClockReading& reading);

// The date and the time of day come from the same reading, so a midnight
// between them cannot pair an old date with a new time.
Real6 currentDaynum();

// A daynum as the local date and time it stands for, "YYYY-MM-DD HH:MM" (to
// the second, then the minute rounded down); "-" for a daynum of 0 or less
// (no event) or past the year 9999.
std::string daynumDateText(WideReal daynum);

}  // namespace chronofix
