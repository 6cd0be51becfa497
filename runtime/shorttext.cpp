/*
 * Cuts pieces out of short texts by 1-based position and reads integers from them, where a failed
 * reading is cut just before its reported error position and read once more.
 */
#include "runtime/shorttext.h"

#include "runtime/conversion.h"

namespace chronofix {

std::string subText(std::string_view text, std::int16_t position, std::int16_t count) {
    if (position < 1) position = 1;
    // Tested before the cut because substr throws when its start lies beyond the end; a count that
    // is too large needs no test, as substr clips it.
    if (static_cast<std::size_t>(position) > text.size()) return {};
    if (count < 0) count = 0;
    return std::string(
        text.substr(static_cast<std::size_t>(position - 1), static_cast<std::size_t>(count)));
}

ParsedInteger parseInteger(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size() && text[start] == ' ') ++start;  // blanks only, not tabs
    IntegerConversion conversion = convertInteger(text.substr(start));
    if (conversion.ok) return {conversion.value, 0};
    // stop counts from 0 in the text after the blanks, so start is added back and 1 makes it
    // 1-based: start 2 and stop 1 give position 4.
    return {0, static_cast<std::int16_t>(start + conversion.stop + 1)};
}

std::int32_t leadingInteger(std::string_view text) {
    std::string read(text);
    ParsedInteger parsed = parseInteger(read);
    if (parsed.errorPosition != 0) {
        read = subText(read, 1, static_cast<std::int16_t>(parsed.errorPosition - 1));
        parsed = parseInteger(read);
    }
    return read.empty() ? 0 : parsed.value;
}

std::string twoDigits(std::string_view text) {
    if (text.size() > 2) return subText(text, static_cast<std::int16_t>(text.size() - 1), 2);
    // Appended rather than built as "0" + string: g++ 12 at -O3 warns of a
    // restrict overlap in the inlined insert that cannot happen.
    if (text.size() == 1) return std::string(1, '0').append(text);
    return std::string(text);
}

}  // namespace chronofix
