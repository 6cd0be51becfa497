// The system date and time of day, local time, taken in one reading so that a
// midnight between two service calls cannot pair an old date with a new time.
#pragma once

namespace chronofix::platform {

struct ClockReading {
    int year = 1985;     // four digits
    int month = 1;       // 1..12
    int day = 1;         // 1..31
    int hour = 0;        // 0..23
    int minute = 0;      // 0..59
    int second = 0;      // 0..59
    int hundredths = 0;  // 0..99, whole hundredths of the current second
};

ClockReading readClock();

// Milliseconds on a clock that only goes forward, from an arbitrary start:
// for measuring short spans (the console's frames), never a date.
long long monotonicMilliseconds();

// Tests only: every later readClock() returns this reading; nullptr goes back
// to the system clock.
void setFixedClock(const ClockReading* reading);

}  // namespace chronofix::platform
