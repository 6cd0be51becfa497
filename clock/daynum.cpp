#include "clock/daynum.h"

#include "clock/calendar.h"
#include "runtime/numbertext.h"
#include "runtime/shorttext.h"

namespace chronofix {

namespace {

// Held in single precision, as the day arithmetic always had them; all exact.
constexpr float secondsPerHour = 3600.0f;
constexpr float secondsPerMinute = 60.0f;
constexpr float hundredthsPerSecond = 100.0f;
constexpr float secondsPerDay = 86400.0f;

// A field of the date as digits only: no sign, no padding, at most 4 characters.
std::string fieldText(int value) {
    return integerToShortText(value, 0, 4);
}

WideReal widened(int field) {
    return real6ToWide(integerToReal6(field));
}

}  // namespace

std::string todayText(const platform::ClockReading& reading) {
    return twoDigits(fieldText(reading.month)) + "/" + twoDigits(fieldText(reading.day)) + "/" +
           fieldText(reading.year);
}

Real6 secondsOfDay(const platform::ClockReading& reading) {
    WideReal seconds =
        widened(reading.hour) * secondsPerHour + widened(reading.minute) * secondsPerMinute;
    seconds = seconds + widened(reading.second);
    seconds = seconds + widened(reading.hundredths) / hundredthsPerSecond;
    return wideToReal6(seconds);
}

Real6 currentDaynum() {
    platform::ClockReading reading = platform::readClock();
    WideReal dayCount = dayCountOfDate(todayText(reading));
    WideReal seconds = real6ToWide(secondsOfDay(reading));
    return wideToReal6(dayCount + seconds / secondsPerDay);
}

}  // namespace chronofix
