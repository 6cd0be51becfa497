/*
 * Builds the quoted form in one pass over the bytes, so a UTF-8 character of several bytes comes
 * out as several \x escapes.
 */
#include "platform/names.h"

namespace chronofix::platform {

std::string quotedName(std::string_view name) {
    constexpr char digits[] = "0123456789abcdef";
    std::string shown(1, '\'');
    for (char c : name) {
        // Unsigned, since a plain char may be negative: 0xC3 must index digits 12 and 3.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            shown += '\\';
            shown += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else {
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 0xF];
        }
    }
    shown += '\'';
    return shown;
}

}  // namespace chronofix::platform
