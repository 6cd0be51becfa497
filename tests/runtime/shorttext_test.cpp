/*
 * Checks the short text helpers against tables of literal inputs and results. The two integer
 * readers differ on bad input: leadingInteger keeps what it read before the first bad character,
 * so "5/" gives 5, while parseInteger gives 0 and the one-based position of the trouble, here 2,
 * with position 0 meaning success.
 */
#include "runtime/shorttext.h"

#include <gtest/gtest.h>

#include <string>

namespace chronofix {
namespace {

TEST(TwoDigits, KeepsTheLastTwoOrAddsALeadingZero) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},       {"7", "07"},    {"12", "12"},  {"1995", "95"},
        {"2000", "00"}, {"2005", "05"}, {"123", "23"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(twoDigits(text), expected) << text;
}

TEST(LeadingInteger, ReadsTheLeadingPartOrGivesZero) {
    // The digit that would overflow ends the number, so 2147483648 gives its first nine digits.
    // Hexadecimal may fill all 32 bits, which makes $FFFFFFFF -1.
    const std::pair<const char*, std::int32_t> cases[] = {
        {"05", 5},         {"5/", 5},   {"/5", 0},     {"", 0},
        {" 7", 7},         {"12 ", 12}, {"-", 0},      {"--5", 0},
        {"12a", 12},       {"$1F", 31}, {"-$10", -16}, {"2147483648", 214748364},
        {"-7", -7},        {"\t7", 0},  {"  ", 0},     {"$", 0},
        {"$FFFFFFFF", -1},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(leadingInteger(text), expected) << text;
}

TEST(ParseInteger, GivesTheValueOrTheOneBasedErrorPosition) {
    struct Case {
        const char* text;
        std::int32_t value;
        std::int16_t position;
    };
    // When digits are missing at the end, the position is one past the text: 1 for an empty text,
    // 2 for a lone sign.
    const Case cases[] = {
        {"", 0, 1},
        {" ", 0, 2},
        {"5/", 0, 2},
        {"2147483647", 2147483647, 0},
        {"2147483648", 0, 10},
        {"-2147483647", -2147483647, 0},
        {"  42", 42, 0},
        {"42 ", 0, 3},
        {"\t42", 0, 1},
        {"+", 0, 2},
        {"$", 0, 2},
        {"$100000000", 0, 10},
        {"  -x", 0, 4},
    };
    for (const auto& c : cases) {
        ParsedInteger parsed = parseInteger(c.text);
        EXPECT_EQ(parsed.value, c.value) << '"' << c.text << '"';
        EXPECT_EQ(parsed.errorPosition, c.position) << '"' << c.text << '"';
    }
}

TEST(SubText, ClampsPositionAndCount) {
    struct Case {
        const char* text;
        std::int16_t position, count;
        const char* expected;
    };
    // A position below 1 counts as 1 without shortening the count, so -3 with count 2 still gives
    // AB.
    const Case cases[] = {
        {"ABCDE", 2, 3, "BCD"}, {"ABCDE", 0, 2, "AB"}, {"ABCDE", -3, 2, "AB"}, {"ABCDE", 6, 1, ""},
        {"ABCDE", 4, 9, "DE"},  {"ABCDE", 2, -1, ""},  {"", 1, 1, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(subText(c.text, c.position, c.count), c.expected)
            << c.text << " " << c.position << " " << c.count;
    }
}

}  // namespace
}  // namespace chronofix
