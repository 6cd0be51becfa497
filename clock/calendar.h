// The calendar day count: a date text MM/DD/YYYY becomes the number of whole
// days since 1 January 1985. The date travels as text, so the text rules the
// count rests on (substring, two-digit form, integer reading) live here too.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace chronofix {

// Characters `count` from `position` on, numbered from 1; a position below 1
// counts as 1, a negative count as 0, and the result stops at the text's end.
std::string subText(std::string_view text, std::int16_t position, std::int16_t count);

// The integer reading of a text: `errorPosition` is 0 when the whole text (after
// leading blanks) read as an integer, else the 1-based position of the
// character where the reading failed or stopped, and `value` is then 0.
struct ParsedInteger {
    std::int32_t value = 0;
    std::int16_t errorPosition = 0;
};
ParsedInteger parseInteger(std::string_view text);

// Never fails: the text's value, else that of its characters before the first
// offending one, else 0.
std::int32_t leadingInteger(std::string_view text);

// The last two characters of a longer text, "0" before a single character.
std::string twoDigits(std::string_view text);

bool isLeapYear(std::int16_t year);
std::int16_t daysInMonth(std::int16_t month, std::int16_t year);
std::int16_t daysBeforeMonth(std::int16_t month, std::int16_t year);

// Whole days since 1 January 1985 of a date text MM/DD/YYYY, 0 for a year
// before 1985. The date is not validated. Counted in 32 bits, so the count
// stays right for every year the four characters can hold.
std::int32_t dayCountOfDate(std::string_view dateText);

}  // namespace chronofix
