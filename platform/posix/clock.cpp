// The system date and time of day, read once: one clock_gettime gives both,
// so a midnight between two readings cannot pair an old date with a new time.
#include "platform/clock.h"

#include <ctime>

#include "platform/seam.h"
#include "platform/systemclock.h"

namespace chronofix::platform {

ClockReading readSystemClock() {
    ClockReading reading;
    timespec now{};
    // A clock that cannot be read (only ever by a test's fault) leaves the
    // reading at its defaults, 1 January 1985 at midnight.
    CallResult read = callOn(Call::clock, [&] { return ::clock_gettime(CLOCK_REALTIME, &now); });
    if (read.failure) return reading;
    std::tm local{};
    if (::localtime_r(&now.tv_sec, &local) == nullptr) return reading;
    reading.year = local.tm_year + 1900;
    reading.month = local.tm_mon + 1;
    reading.day = local.tm_mday;
    reading.hour = local.tm_hour;
    reading.minute = local.tm_min;
    // A leap second (60) is held as the last second of its minute.
    reading.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    reading.hundredths = static_cast<int>(now.tv_nsec / 10000000);
    return reading;
}

// A monotonic clock cannot fail for a valid clock id; the vDSO answers it
// without entering the kernel.
long long monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace chronofix::platform
