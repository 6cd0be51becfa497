// Short texts as the run-time reads them: a piece of a text by 1-based
// position, the integer reading of a text, the two-digit form of a number.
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

}  // namespace chronofix
