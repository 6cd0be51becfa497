#include "platform/names.h"

namespace chronofix::platform {

std::string quotedName(std::string_view name) {
    constexpr char digits[] = "0123456789abcdef";
    std::string shown(1, '\'');
    for (char c : name) {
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

bool isTemporaryNameFor(std::string_view name, std::string_view base) {
    // Appended (g++ 12 at -O3 warns of an overlap in operator+ that cannot be).
    const std::string prefix = std::string(1, '.').append(base).append(temporaryMark);
    return name.size() == prefix.size() + temporaryRandomDigits && name.starts_with(prefix) &&
           allHexDigits(name.substr(prefix.size()));
}

}  // namespace chronofix::platform
