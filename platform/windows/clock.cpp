// The date and time of day on Windows, read once: the system's time in UTC
// to the 100 ns, made local by the C library (MSVCRT's localtime), which
// reads TZ as Microsoft documents it ("EST5EDT": a name, the hours west of
// UTC, a daylight name) and without TZ the system's own time zone
// (GetTimeZoneInformation). The Linux layer too follows TZ.
#include <ctime>

#include "platform/clock.h"
#include "platform/systemclock.h"
#include "platform/windows/native.h"

namespace chronofix::platform {

ClockReading readSystemClock() {
    ClockReading reading;
    FILETIME now{};
    // A clock that cannot be read (only ever by a test's fault) leaves the
    // reading at its defaults, 1 January 1985 at midnight.
    if (windowsCall(Call::clock, nullptr, [&](Fault) {
            ::GetSystemTimePreciseAsFileTime(&now);
            return true;
        }))
        return reading;
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr std::uint64_t ticksTo1970 = 116444736000000000ULL;
    const __time64_t seconds = static_cast<__time64_t>((ticks - ticksTo1970) / 10000000);
    ::_tzset();
    std::tm local{};
    if (::_localtime64_s(&local, &seconds) != 0) return reading;
    reading.year = local.tm_year + 1900;
    reading.month = local.tm_mon + 1;
    reading.day = local.tm_mday;
    reading.hour = local.tm_hour;
    reading.minute = local.tm_min;
    reading.second = local.tm_sec > 59 ? 59 : local.tm_sec;
    reading.hundredths = static_cast<int>((ticks / 100000) % 100);
    return reading;
}

long long monotonicMilliseconds() {
    return static_cast<long long>(::GetTickCount64());
}

}  // namespace chronofix::platform
