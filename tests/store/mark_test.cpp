// The mark's text, read back as strictly as a file from a stranger is read,
// and the whole days it measures.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "store/mark.h"

namespace chronofix {
namespace {

TEST(MarkText, OnlyADecimalDaynumOnOneLineIsAMark) {
    EXPECT_EQ(markText(15330.25L), "15330.250000\n");
    EXPECT_EQ(markDaynum(markText(15330.25L)), std::optional<WideReal>(15330.25L));
    for (const char* text :
         {"", "\n", "15330\n", "15330.25", "15330.25\n\n", " 15330.25\n", "-15330.25\n", "1e4.5\n",
          "15330.25x\n", ".5\n", "15330.\n", "123456789012345678901.5\n"}) {
        EXPECT_EQ(markDaynum(text), std::nullopt) << '"' << text << '"';
    }
}

TEST(Downtime, WholeDaysRoundedDownAndNoneForAMarkAhead) {
    struct Case {
        WideReal mark, now, days;
    };
    const Case cases[] = {
        {15330.25L, 15333.85L, 3.0L},      // 3.6 days
        {15330.25L, 15331.2499L, 0.0L},    // just under one
        {15330.25L, 15333.25L, 3.0L},      // exactly three
        {15330.250001L, 15333.25L, 3.0L},  // three, less the mark's rounding
        {15333.85L, 15330.25L, 0.0L},      // a mark ahead of the clock
        {15330.25L, 15330.25L, 0.0L},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(downtimeDays(c.mark, c.now), c.days)
            << static_cast<double>(c.mark) << " to " << static_cast<double>(c.now);
    }
    EXPECT_TRUE(markAhead(15330.26L, 15330.25L));
    EXPECT_FALSE(markAhead(15330.250001L, 15330.25L));
}

}  // namespace
}  // namespace chronofix
