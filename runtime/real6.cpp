#include "runtime/real6.h"

#include <bit>
#include <cfenv>

#include "runtime/fpenv.h"
#include "runtime/powers.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "runtime/widebits.h"

namespace chronofix {

namespace {

// The Real6 exponent E and the biased WideReal exponent differ by this.
constexpr int exponentOffset = wideExponentBias - 129;
constexpr int fractionBits = 39;
constexpr std::uint64_t fractionMask = (std::uint64_t{1} << fractionBits) - 1;
constexpr std::uint64_t leadingOne = std::uint64_t{1} << fractionBits;

std::uint64_t fractionOf(const Real6& r) {
    std::uint64_t f = r.bytes[5] & 0x7F;
    for (int i = 4; i >= 1; --i) f = (f << 8) | r.bytes[i];
    return f;
}

Real6 makeReal6(int exponent, std::uint64_t fraction, bool negative) {
    Real6 r;
    r.bytes[0] = static_cast<std::uint8_t>(exponent);
    for (int i = 1; i <= 5; ++i) {
        r.bytes[i] = static_cast<std::uint8_t>(fraction & 0xFF);
        fraction >>= 8;
    }
    if (negative) r.bytes[5] |= 0x80;
    return r;
}

}  // namespace

WideReal real6ToWide(Real6 r) {
    if (r.bytes[0] == 0) return 0.0L;
    WideBits bits;
    bits.significand = (leadingOne | fractionOf(r)) << 24;
    bits.signAndExponent = static_cast<std::uint16_t>(r.bytes[0] + exponentOffset);
    if (r.bytes[5] & 0x80) bits.signAndExponent |= 0x8000;
    return wideFromBits(bits);
}

Real6 wideToReal6(WideReal x, SourceLocation place) {
    const WideBits bits = bitsOf(x);
    int exponent = bits.biasedExponent() - exponentOffset;
    // Below 2^-128 the value is zero, tested before any rounding.
    if (exponent <= 0) return Real6{};
    if (exponent >= 256) failureStop(failure::realOverflow, placeOf(place));
    // The top 40 bits, rounded on the 41st alone: half a unit rounds up in
    // magnitude, and the bits below it are never looked at.
    std::uint64_t kept = bits.significand >> 24;
    if ((bits.significand >> 23) & 1) kept += 1;
    if (kept >> 40) {
        kept >>= 1;
        exponent += 1;
        if (exponent >= 256) failureStop(failure::realOverflow, placeOf(place));
    }
    return makeReal6(exponent, kept & fractionMask, bits.negative());
}

Real6 integerToReal6(std::int32_t n) {
    if (n == 0) return Real6{};
    std::uint64_t magnitude =
        n < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(static_cast<std::int64_t>(n))
              : static_cast<std::uint64_t>(n);
    const int top = std::bit_width(magnitude) - 1;
    std::uint64_t fraction = (magnitude << (fractionBits - top)) & fractionMask;
    return makeReal6(129 + top, fraction, n < 0);
}

WideReal scaleByPowerOfTen(WideReal x, std::int16_t n) {
    const WideReal tenTo4096 = widePowerOfTen[9];
    int power = n;
    // One step for every n the program passes (|n| <= 8191); a loop, so that
    // no n at all can reach beyond the table.
    while (power > 4096) {
        x *= tenTo4096;
        power -= 4096;
    }
    while (power < -4096) {
        x /= tenTo4096;
        power += 4096;
    }
    if (power == 0) return x;
    const int m = power < 0 ? -power : power;
    WideReal p = smallPowerOfTen[m % 8];
    int i = 0;
    for (int rest = m / 8; rest != 0; rest >>= 1, ++i) {
        if (rest & 1) p *= widePowerOfTen[i];
    }
    return power > 0 ? x * p : x / p;
}

void startWideReal() {
    if (std::fegetround() != FE_TONEAREST) {
        failureStop(failure::invalidOperation, placeOf(SourceLocation::current()));
    }
    setFullPrecision();
    // The arithmetic itself must show a 64-bit significand and ties to even:
    // 1 + 2^-63 is representable, 1 + 2^-64 is a tie that stays at 1, and
    // 1 + 3 * 2^-65 lies nearer to 1 + 2^-63.
    volatile WideReal one = 1.0L;
    const bool fullPrecision = one + 0x1p-63L != one;
    const bool tiesToEven = one + 0x1p-64L == one;
    const bool nearest = one + 0x3p-65L == one + 0x1p-63L;
    if (!fullPrecision || !tiesToEven || !nearest) {
        failureStop(failure::invalidOperation, placeOf(SourceLocation::current()));
    }
}

}  // namespace chronofix
