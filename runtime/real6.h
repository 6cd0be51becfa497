// The six-byte real in which every daynum is held, and WideReal, the x87
// extended format in which every comparison and every sum is computed.
#pragma once

#include <array>
#include <cstdint>
#include "runtime/sourcelocation.h"

namespace chronofix {

using WideReal = long double;

// Byte 0: exponent (bias 129, 0 means zero); bytes 1..5: the 39 fraction bits,
// least significant first; bit 7 of byte 5: the sign.
struct Real6 {
    std::array<std::uint8_t, 6> bytes{};
    friend bool operator==(const Real6&, const Real6&) = default;
};

WideReal real6ToWide(Real6 r);
// Rounds to Real6 (top 40 bits, half a unit of the 41st bit rounds up in
// magnitude); ends the run with failure 205 when the value is too large. The
// place of a failure is the caller's.
Real6 wideToReal6(WideReal x, SourceLocation place = SourceLocation::current());
Real6 integerToReal6(std::int32_t n);
// x * 10^n from the fixed table of wide powers of ten; |n| <= 8191.
WideReal scaleByPowerOfTen(WideReal x, std::int16_t n);

// The run's floating-point start-up: checks that WideReal has a 64-bit
// significand and rounds to nearest, and sets that environment.
void startWideReal();

}  // namespace chronofix
