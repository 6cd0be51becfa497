#include "runtime/conversion.h"

#include "runtime/fpenv.h"

#include <cstdint>

namespace chronofix {

namespace {

constexpr std::uint32_t largestDecimal = 2147483647;
constexpr int largestExponent = 4998;
// The widest power of ten scaleByPowerOfTen takes. A token of the reader (64
// characters at most) stays far inside it; only a longer text can leave it.
constexpr int widestScale = 8191;

int hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

bool isDecimalDigit(char c) {
    return c >= '0' && c <= '9';
}

IntegerConversion failedAt(std::size_t stop) {
    return {false, 0, stop};
}

// Digits from `at` on, "$" already passed: each digit shifts the 32 bits left
// by four; a set bit shifted out is a failure at that digit.
IntegerConversion hexDigits(std::string_view text, std::size_t at, std::uint32_t& value) {
    if (at == text.size()) return failedAt(at);
    for (; at < text.size(); ++at) {
        const int digit = hexDigitValue(text[at]);
        if (digit < 0) return failedAt(at);
        if (value >> 28) return failedAt(at);
        value = (value << 4) | static_cast<std::uint32_t>(digit);
    }
    return {true, 0, at};
}

IntegerConversion decimalDigits(std::string_view text, std::size_t at, std::uint32_t& value) {
    if (at == text.size()) return failedAt(at);
    for (; at < text.size(); ++at) {
        if (!isDecimalDigit(text[at])) return failedAt(at);
        const std::uint32_t digit = static_cast<std::uint32_t>(text[at] - '0');
        if (value > (largestDecimal - digit) / 10) return failedAt(at);
        value = value * 10 + digit;
    }
    return {true, 0, at};
}

// The parts of a real token: its sign, the digits with the point between the
// sign and the exponent, and the value of the exponent.
struct RealParts {
    bool negative = false;
    std::string_view digits;
    int exponent = 0;
    int decimals = 0;  // digits after the point
};

bool splitReal(std::string_view text, RealParts& parts) {
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        parts.negative = text[at] == '-';
        ++at;
    }
    const std::size_t start = at;
    while (at < text.size() && isDecimalDigit(text[at])) ++at;
    if (at < text.size() && text[at] == '.') {
        const std::size_t point = ++at;
        while (at < text.size() && isDecimalDigit(text[at])) ++at;
        if (at - point > widestScale) return false;
        parts.decimals = static_cast<int>(at - point);
    }
    if (at == start) return false;  // neither a digit nor the point
    parts.digits = text.substr(start, at - start);
    if (at == text.size()) return true;
    if (text[at] != 'E' && text[at] != 'e') return false;
    const IntegerConversion exponent = convertInteger(text.substr(at + 1));
    if (!exponent.ok || exponent.value < -largestExponent || exponent.value > largestExponent) {
        return false;
    }
    parts.exponent = exponent.value;
    return parts.exponent - parts.decimals >= -widestScale;
}

// Up to this many digits M stays below 2^64: each step of M * 10 + digit is
// then exact in the wide form's 64-bit significand, as it is in an integer.
constexpr std::size_t exactDigits = 19;

// M from every digit in order, then one scaling by the power of ten that the
// exponent and the decimals call for. Runs under the forced environment.
WideReal realValue(const RealParts& parts) {
    WideReal m = 0.0L;
    const bool point = parts.digits.find('.') != std::string_view::npos;
    if (parts.digits.size() - (point ? 1 : 0) <= exactDigits) {
        // The same value with no rounding on the way, formed in an integer.
        std::uint64_t whole = 0;
        for (const char c : parts.digits) {
            if (c != '.') whole = whole * 10 + static_cast<std::uint64_t>(c - '0');
        }
        m = static_cast<WideReal>(whole);
    } else {
        for (const char c : parts.digits) {
            if (c != '.') m = m * 10.0L + static_cast<WideReal>(c - '0');
        }
    }
    m = scaleByPowerOfTen(m, static_cast<std::int16_t>(parts.exponent - parts.decimals));
    return parts.negative ? -m : m;
}

}  // namespace

IntegerConversion convertInteger(std::string_view text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    std::uint32_t value = 0;
    const bool hex = at < text.size() && text[at] == '$';
    const IntegerConversion digits =
        hex ? hexDigits(text, at + 1, value) : decimalDigits(text, at, value);
    if (!digits.ok) return digits;
    if (negative) value = 0u - value;
    return {true, static_cast<std::int32_t>(value), text.size()};
}

RealConversion convertReal(std::string_view text) {
    RealParts parts;
    if (!splitReal(text, parts)) return {};
    const ForcedWideEnvironment environment;
    WideReal value = realValue(parts);
    settle(value);
    if (environment.overflowOrInvalid()) return {};
    return {true, value};
}

}  // namespace chronofix
