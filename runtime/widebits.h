// The bit fields of a WideReal in the x87 extended format: a 64-bit
// significand whose leading bit is stored, then the sign and a 15-bit exponent
// biased by 16383.
#pragma once

#include <cfloat>
#include <cstdint>
#include <cstring>

#include "runtime/real6.h"

namespace chronofix {

static_assert(LDBL_MANT_DIG == 64, "WideReal must be the x87 extended format");
static_assert(sizeof(WideReal) >= 10);

constexpr int wideExponentBias = 16383;

struct WideBits {
    std::uint64_t significand = 0;
    std::uint16_t signAndExponent = 0;  // bit 15: sign; bits 14..0: biased exponent

    int biasedExponent() const { return signAndExponent & 0x7FFF; }
    bool negative() const { return (signAndExponent & 0x8000) != 0; }
};

inline WideBits bitsOf(WideReal x) {
    unsigned char raw[sizeof(WideReal)];
    std::memcpy(raw, &x, sizeof x);
    WideBits bits;
    std::memcpy(&bits.significand, raw, 8);
    std::memcpy(&bits.signAndExponent, raw + 8, 2);
    return bits;
}

inline WideReal wideFromBits(WideBits bits) {
    unsigned char raw[sizeof(WideReal)] = {};
    std::memcpy(raw, &bits.significand, 8);
    std::memcpy(raw + 8, &bits.signAndExponent, 2);
    WideReal x;
    std::memcpy(&x, raw, sizeof x);
    return x;
}

}  // namespace chronofix
