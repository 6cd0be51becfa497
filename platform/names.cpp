/*
 * Turns untrusted file names into text fit for a terminal, and builds and recognises the names of
 * temporary files. Quoting walks the name from left to right: printable ASCII is copied, and with
 * UTF-8 on, higher bytes go through a strict decoder and a list of refused code points before they
 * are shown as they are. Whatever fails either test comes out as hexadecimal escapes. The
 * temporary-name functions share one mark, so the prefix that is built and the names that are
 * matched stay in step. Nothing is kept between calls.
 */
#include "platform/names.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>

namespace chronofix::platform {

namespace {

void escapeByte(std::string& shown, unsigned char byte) {
    constexpr char digits[] = "0123456789abcdef";
    shown += "\\x";
    shown += digits[byte >> 4];
    shown += digits[byte & 0xF];
}

// The length of the UTF-8 character at the start of `bytes` and its code
// point; 0 when it is none (a stray or missing continuation byte, an overlong
// form, a surrogate, a code point past U+10FFFF).
std::size_t decodeCharacter(std::string_view bytes, std::uint32_t& codePoint) {
    // Reads the first byte unchecked, so `bytes` must not be empty.
    const auto lead = static_cast<unsigned char>(bytes[0]);
    std::size_t length = 0;
    std::uint32_t least = 0;
    // 0xC0 and 0xC1 could only start overlong forms, and leads from 0xF5 up would pass U+10FFFF,
    // so the ranges leave them out.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, least = 0x80, codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, least = 0x800, codePoint = lead & 0x0Fu;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, least = 0x10000, codePoint = lead & 0x07u;
    } else {
        return 0;
    }
    if (bytes.size() < length) return 0;
    // Each continuation byte adds six bits: E2 88 92 goes 0x2, 0x88, 0x2212.
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(bytes[i]);
        if ((next & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
    }
    // The lead byte alone does not rule these out: E0 80 80 decodes to 0, below 0x800, and F4 90
    // 80 80 to 0x110000.
    if (codePoint < least || codePoint > 0x10FFFF) return 0;
    if (codePoint >= 0xD800 && codePoint <= 0xDFFF) return 0;
    return length;
}

// The C1 controls, and the format characters that turn, join, hide or break
// the text around them: shown, they would make the name look like another.
bool controlCharacter(std::uint32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0xAD || c == 0x061C || c == 0x180E ||
           (c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

}  // namespace

bool localeIsUtf8() {
    for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(name);
        // An empty variable counts as unset. The first one with text decides even when it says no:
        // LC_ALL=C gives false whatever LANG holds.
        if (value == nullptr || *value == '\0') continue;
        std::string v = value;
        for (char& c : v) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return v.find("utf-8") != std::string::npos || v.find("utf8") != std::string::npos;
    }
    return false;
}

std::string quotedName(std::string_view name, bool utf8) {
    std::string shown(1, '\'');
    for (std::size_t i = 0; i < name.size();) {
        const char c = name[i];
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\\' || c == '\'') {
            shown += '\\';
            shown += c;
        } else if (byte >= 0x20 && byte < 0x7F) {
            shown += c;
        } else if (std::uint32_t codePoint = 0; utf8 && byte >= 0x80) {
            const std::size_t length = decodeCharacter(name.substr(i), codePoint);
            if (length > 0 && !controlCharacter(codePoint)) {
                shown.append(name.substr(i, length));
                i += length;
                continue;
            }
            // A well-formed but refused character is escaped whole. After a malformed one only a
            // single byte is consumed, so a valid character right behind it is still recognised.
            for (std::size_t k = 0; k < (length > 0 ? length : 1); ++k) {
                escapeByte(shown, static_cast<unsigned char>(name[i + k]));
            }
            i += length > 0 ? length : 1;
            continue;
        } else {
            escapeByte(shown, byte);
        }
        ++i;
    }
    shown += '\'';
    return shown;
}

namespace {

constexpr std::string_view temporaryMark = ".chronofix-";

bool allHexDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

bool allDecimalDigits(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string temporaryPrefix(const std::string& base) {
    return "." + base + std::string(temporaryMark);
}

// The last mark is the one that counts, so `base` may contain the mark itself. In
// ".VNT01.DAT.chronofix-0123456789ab" it is at 10 and the base is the nine characters before it; a
// position below 2 would leave the base empty. `base` is written only on success.
bool isTemporaryName(std::string_view name, std::string& base) {
    if (!name.starts_with('.')) return false;
    std::size_t at = name.rfind(temporaryMark);
    if (at == std::string_view::npos || at < 2) return false;
    std::string_view tail = name.substr(at + temporaryMark.size());
    const bool random = tail.size() == temporaryRandomDigits && allHexDigits(tail);
    const bool processNumber = tail.size() <= 10 && allDecimalDigits(tail);
    if (!random && !processNumber) return false;
    base = name.substr(1, at - 1);
    return true;
}

// Accepts only the twelve-digit form; a name ending in a shorter process number passes
// isTemporaryName but not this.
bool isTemporaryNameFor(std::string_view name, std::string_view base) {
    // Appended (g++ 12 at -O3 warns of an overlap in operator+ that cannot be).
    const std::string prefix = std::string(1, '.').append(base).append(temporaryMark);
    return name.size() == prefix.size() + temporaryRandomDigits && name.starts_with(prefix) &&
           allHexDigits(name.substr(prefix.size()));
}

std::string quotedName(std::string_view name) {
    return quotedName(name, localeIsUtf8());
}

}  // namespace chronofix::platform
