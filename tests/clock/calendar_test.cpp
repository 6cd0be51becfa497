#include "clock/calendar.h"

#include <gtest/gtest.h>

#include <string>

namespace chronofix {
namespace {

struct DayCountCase {
    const char* date;
    std::int32_t days;
};

TEST(DayCountOfDate, CountsDaysSinceTheFirstOfJanuary1985) {
    const DayCountCase cases[] = {
        {"01/01/1985", 0},
        {"12/31/1985", 364},
        {"01/01/1986", 365},
        {"02/29/1988", 1154},
        {"03/01/1988", 1155},
        {"01/01/1990", 1826},
        {"06/15/1995", 3817},
        {"12/31/1999", 5477},
        {"01/01/2000", 5478},
        {"02/29/2000", 5537},
        {"03/01/2000", 5538},
        {"03/01/2100", 42062},
        {"12/22/2026", 15330},
        {"01/01/2090", 38351},  // past the 16-bit range of old
        {"12/31/1984", 0},
        {"06/15/1900", 0},
        // The date is not validated: February 30th is March 2nd, day 00 the day before.
        {"02/30/1995", 3712},
        {"03/02/1995", 3712},
        {"06/00/1995", 3802},
        // The year is read as it stands: two digits are a year before 1985.
        {"03/01/00", 0},
        {"12/31/99", 0},
        {"01/01/85", 0},
        // Separators are not looked at; a short or odd field reads its leading part.
        {"06-15-1995", 3817},
        {"6/15/1995", 0},
        {"06/15/1995xyz", 3817},
    };
    for (const auto& c : cases) EXPECT_EQ(dayCountOfDate(c.date), c.days) << c.date;
}

TEST(DaysInMonth, UsesTheGregorianRuleAndTheTableEdges) {
    struct Case {
        std::int16_t month, year, days;
    };
    const Case cases[] = {
        {1, 1985, 31},
        {2, 1985, 28},
        {2, 1988, 29},
        {2, 1900, 28},
        {2, 2000, 29},
        {2, 2100, 28},
        {4, 1995, 30},
        {12, 1995, 31},
        {13, 1995, 0},   // the lookup lies beyond the
                         // table
        {0, 1995, 31},   // position -1 counts as 1
        {-5, 1988, 31},  // and so does any position below it
    };
    for (const auto& c : cases) {
        EXPECT_EQ(daysInMonth(c.month, c.year), c.days) << c.month << "/" << c.year;
    }
}

TEST(DaysBeforeMonth, SumsTheEarlierMonths) {
    EXPECT_EQ(daysBeforeMonth(1, 1995), 0);
    EXPECT_EQ(daysBeforeMonth(0, 1995), 0);
    EXPECT_EQ(daysBeforeMonth(3, 1995), 59);
    EXPECT_EQ(daysBeforeMonth(3, 1996), 60);
    EXPECT_EQ(daysBeforeMonth(13, 1996), 366);
    EXPECT_EQ(daysBeforeMonth(99, 1995), 365);  // months past 12 add nothing
}

TEST(IsLeapYear, FollowsTheGregorianRule) {
    EXPECT_TRUE(isLeapYear(1988));
    EXPECT_TRUE(isLeapYear(2000));
    EXPECT_TRUE(isLeapYear(2024));
    EXPECT_FALSE(isLeapYear(1900));
    EXPECT_FALSE(isLeapYear(1985));
    EXPECT_FALSE(isLeapYear(2100));
}

}  // namespace
}  // namespace chronofix
