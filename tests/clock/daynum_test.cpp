/*
 * Pins the platform clock to chosen readings and checks the day numbers, date texts and seconds of
 * the day computed from them, then turns day numbers back into dates without a pinned clock.
 * Expected values go through the same 40-bit rounding as the results, so the comparisons can be
 * exact. The last tests tie the date text to the day count and check how often the clock is read.
 */
#include "clock/daynum.h"

#include "clock/calendar.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/clock.h"
#include "platform/seam.h"

namespace chronofix {
namespace {

using platform::ClockReading;

// The nearest value with a 40-bit significand: what a Real6 can hold.
long double nearestReal6(long double x) {
    if (x == 0) return 0;
    // frexp leaves a fraction from 0.5 up to 1, so scaling by 40 - exponent puts the significand
    // between 2^39 and 2^40. Rounding to an integer there keeps 40 bits, and the second ldexp
    // restores the size.
    int exponent = 0;
    std::frexp(x, &exponent);
    return std::ldexp(std::nearbyint(std::ldexp(x, 40 - exponent)), exponent - 40);
}

class FixedClock : public ::testing::Test {
  protected:
    // Unpins the clock after each test, so that a reading does not carry over into the next one.
    void TearDown() override { platform::setFixedClock(nullptr); }
    void set(const ClockReading& reading) { platform::setFixedClock(&reading); }
};

ClockReading at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0,
                int hundredths = 0) {
    return {year, month, day, hour, minute, second, hundredths};
}

TEST_F(FixedClock, CurrentDaynumIsTheDayCountPlusTheFractionOfTheDay) {
    struct Case {
        ClockReading reading;
        long double daynum;
    };
    // Seconds are rounded to 40 bits before the division and the sum is rounded again, as the
    // nested calls show. Readings such as 18:00 need neither: 64800 / 86400 is exactly 0.75.
    const Case cases[] = {
        {at(1985, 1, 1), 0.0L},
        {at(1990, 1, 1, 6), 1826.25L},
        {at(1995, 6, 15, 18), 3817.75L},
        {at(1999, 12, 31, 23, 59, 59, 99), nearestReal6(5477 + nearestReal6(86399.99L) / 86400)},
        {at(2000, 1, 1), 5478.0L},
        {at(2000, 3, 1, 12), 5538.5L},
        {at(2026, 12, 22), 15330.0L},
        {at(2026, 12, 22, 12, 34, 56, 78), nearestReal6(15330 + nearestReal6(45296.78L) / 86400)},
        {at(2090, 1, 1, 6), 38351.25L},
        // Hundredths count: half a second after the epoch.
        {at(1985, 1, 1, 0, 0, 0, 50), nearestReal6(0.5L / 86400)},
        // Just after midnight the new date goes with the new time.
        {at(1995, 6, 16, 0, 0, 0, 1), nearestReal6(3818 + nearestReal6(0.01L) / 86400)},
        // Before 1985 only the time of day is left.
        {at(1984, 12, 31, 12), 0.5L},
        {at(1980, 1, 1, 6), 0.25L},
    };
    for (const auto& c : cases) {
        set(c.reading);
        EXPECT_EQ(real6ToWide(currentDaynum()), c.daynum)
            << todayText(c.reading) << " " << c.reading.hour << ":" << c.reading.minute << ":"
            << c.reading.second << "." << c.reading.hundredths;
    }
}

TEST_F(FixedClock, TodayTextHasTwoDigitMonthAndDayAndTheFullYear) {
    const std::pair<ClockReading, const char*> cases[] = {
        {at(1995, 6, 15), "06/15/1995"},
        {at(2000, 1, 1), "01/01/2000"},
        {at(2026, 12, 22), "12/22/2026"},
        {at(1980, 10, 9), "10/09/1980"},
    };
    for (const auto& [reading, text] : cases) {
        set(reading);
        EXPECT_EQ(todayText(reading), text);
    }
}

TEST_F(FixedClock, SecondsOfDayCountsHundredths) {
    // 3723 is 1 * 3600 + 2 * 60 + 3; the hundredths have no exact binary form, so they need the
    // rounding.
    const std::pair<ClockReading, long double> cases[] = {
        {at(1995, 6, 15), 0.0L},
        {at(1995, 6, 15, 0, 0, 0, 1), nearestReal6(0.01L)},
        {at(1995, 6, 15, 1, 2, 3), 3723.0L},
        {at(1995, 6, 15, 23, 59, 59, 99), nearestReal6(86399.99L)},
    };
    for (const auto& [reading, seconds] : cases) {
        set(reading);
        EXPECT_EQ(real6ToWide(secondsOfDay(reading)), seconds)
            << reading.hour << ":" << reading.minute;
    }
}

TEST(DaynumDateText, GivesTheLocalDateAndMinute) {
    // For 5477.999 the fraction is 86313.6 seconds, rounded to 86314, which is 23:58:34 and shows
    // as 23:58.
    const std::pair<long double, const char*> cases[] = {
        {0.0L, "-"},  // no event
        {-3.5L, "-"},
        {0.0001L, "1985-01-01 00:00"},
        {1.0L, "1985-01-02 00:00"},
        {3818.75L, "1995-06-16 18:00"},
        {1154.5L, "1988-02-29 12:00"},
        {1155.0L, "1988-03-01 00:00"},
        {15330.25L, "2026-12-22 06:00"},
        {15330.0L + 1439.0L / 1440.0L + 0.0000001L, "2026-12-22 23:59"},
        {5477.999L, "1999-12-31 23:58"},      // the minute is rounded down
        {5477.9999999L, "2000-01-01 00:00"},  // but the second to the nearest
        {15330.395833333L, "2026-12-22 09:30"},
        {5478.0L, "2000-01-01 00:00"},
        {1.0e38L, "-"},  // past the year 9999
    };
    for (const auto& [daynum, text] : cases) {
        EXPECT_EQ(daynumDateText(daynum), text) << static_cast<double>(daynum);
    }
}

// The date of a whole daynum counts back to that daynum.
TEST(DaynumDateText, IsTheInverseOfTheDayCount) {
    // Steps of 7 run past the 16-bit range, then steps of 9973 reach far ahead while the year
    // keeps four digits.
    for (std::int32_t days = 0; days < 2900000; days += days < 40000 ? 7 : 9973) {
        // Noon keeps the rounding of seconds well away from a date change.
        const std::string text = daynumDateText(days + 0.5L);
        // Stops here on a "-" result, on which substr would throw.
        ASSERT_EQ(text.size(), 16u) << days;
        const std::string dateText =
            text.substr(5, 2) + "/" + text.substr(8, 2) + "/" + text.substr(0, 4);
        EXPECT_EQ(dayCountOfDate(dateText), days) << text;
    }
}

TEST(CurrentDaynum, ReadsTheClockOnce) {
    // Earlier tests in the same process may have read the clock. A second read could fall after
    // midnight and pair one day's date with another's time.
    platform::resetCallCounts();
    (void)currentDaynum();
    EXPECT_EQ(platform::callCounts()[platform::Call::clock], 1u);
}

}  // namespace
}  // namespace chronofix
