#include "clock/daynum.h"

#include <algorithm>
#include <cmath>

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

constexpr int epochYear = 1985;
constexpr int lastYear = 9999;
constexpr WideReal secondsPerDayWide = 86400.0L;
constexpr WideReal secondsPerMinuteWide = 60.0L;
constexpr WideReal lastDaynum = 3.0e6L;  // past the year 9999 in any case

std::string padded(int value, int digits) {
    std::string text = std::to_string(value);
    return std::string(
               static_cast<std::size_t>(std::max(0, digits - static_cast<int>(text.size()))), '0') +
           text;
}

}  // namespace

std::string daynumDateText(WideReal daynum) {
    if (!(daynum > 0.0L) || daynum > lastDaynum) return "-";
    // To the nearest second first: a six-byte daynum holds the time of day to
    // about a millisecond, so 09:30 may be stored a hair before it.
    const WideReal seconds = std::round(daynum * secondsPerDayWide);
    WideReal wholeDays = std::floor(seconds / secondsPerDayWide);
    const auto minute = static_cast<int>(
        std::floor((seconds - wholeDays * secondsPerDayWide) / secondsPerMinuteWide));
    int year = epochYear;
    for (; year <= lastYear; ++year) {
        int length = isLeapYear(static_cast<std::int16_t>(year)) ? 366 : 365;
        if (wholeDays < length) break;
        wholeDays -= length;
    }
    if (year > lastYear) return "-";
    auto day = static_cast<int>(wholeDays);
    int month = 1;
    for (; month < 12; ++month) {
        int length = daysInMonth(static_cast<std::int16_t>(month), static_cast<std::int16_t>(year));
        if (day < length) break;
        day -= length;
    }
    return padded(year, 4) + "-" + padded(month, 2) + "-" + padded(day + 1, 2) + " " +
           padded(minute / 60, 2) + ":" + padded(minute % 60, 2);
}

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
