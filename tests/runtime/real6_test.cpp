/*
 * Pins the six-byte real format to exact bytes and checks the floating-point set-up behind it.
 * Byte 0 holds the exponent plus 129, and 0 there means the value zero; the top bit of byte 5 is
 * the sign, and the other 39 bits are the fraction below an implied leading one, lowest byte
 * first. Tables drive the conversions in both directions. Whatever ends the run or changes the
 * processor's control settings happens in a child process, so the parent judges it by exit code
 * and output and keeps its own settings.
 */
#include "runtime/real6.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cfenv>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "runtime/runstop.h"
#include "tests/support/child_outcome.h"

namespace chronofix {
namespace {

using Bytes = std::array<std::uint8_t, 6>;

Real6 real6(Bytes bytes) {
    return Real6{bytes};
}

std::string hex(const Real6& r) {
    std::string text;
    // Two digits, a space and the terminating zero fill these four bytes exactly.
    char byte[4];
    for (std::uint8_t b : r.bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    return text;
}

// A value and its image, for example -12.5 = -1.5625 * 2^3: the exponent byte is 129 + 3 = 0x84,
// the fraction .5625 gives 0x48 in byte 5, and the sign adds 0x80 to make 0xC8.
struct WorkedValue {
    WideReal value;
    Bytes bytes;
};

// Every one of these is a Real6 value: it widens exactly and comes back as
// the same six bytes.
const WorkedValue workedValues[] = {
    {0.0L, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0.5L, {0x80, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {1.0L, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {-1.0L, {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}},
    {10.0L, {0x84, 0x00, 0x00, 0x00, 0x00, 0x20}},
    {-12.5L, {0x84, 0x00, 0x00, 0x00, 0x00, 0xC8}},
    {2400.5L, {0x8C, 0x00, 0x00, 0x00, 0x08, 0x16}},
    {86400.0L, {0x91, 0x00, 0x00, 0x00, 0xC0, 0x28}},
    {99999.0L, {0x91, 0x00, 0x00, 0x80, 0x4F, 0x43}},
    {3287.1234567873179912567138671875L, {0x8C, 0xD3, 0xAD, 0xF9, 0x71, 0x4D}},
    {1331.3407058455049991607666015625L, {0x8B, 0xF2, 0x0F, 0xE7, 0x6A, 0x26}},
    {0x1p-128L, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00}},
    {0x1.fffffffffep+126L, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F}},
    {-0x1.fffffffffep+126L, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
};

TEST(Real6, WorkedValuesWidenExactlyAndRoundBackToTheirBytes) {
    for (const WorkedValue& w : workedValues) {
        EXPECT_EQ(real6ToWide(real6(w.bytes)), w.value) << hex(real6(w.bytes));
        EXPECT_EQ(wideToReal6(w.value), real6(w.bytes)) << static_cast<double>(w.value);
    }
}

TEST(Real6, WordsAreLittleEndianPairsOfBytes) {
    // 3287.1234567873179912567138671875 is seen as the words D38C F9AD 4D71.
    const Real6 r = wideToReal6(3287.1234567873179912567138671875L);
    EXPECT_EQ(r.bytes[0] | r.bytes[1] << 8, 0xD38C);
    EXPECT_EQ(r.bytes[2] | r.bytes[3] << 8, 0xF9AD);
    EXPECT_EQ(r.bytes[4] | r.bytes[5] << 8, 0x4D71);
}

TEST(Real6, RoundingKeepsFortyBitsAndLooksOnlyAtTheNextOne) {
    struct Case {
        WideReal value;
        Bytes bytes;
    };
    // The last bit kept of 1.0 is 2^-39, so 2^-40 is the 41st bit and alone decides the rounding.
    // In 1/3 that bit is set too, which turns the lowest byte from AA into AB.
    const Case cases[] = {
        // Half-way rounds up in magnitude, for both signs.
        {1.0L + 0x1p-40L, {0x81, 0x01, 0x00, 0x00, 0x00, 0x00}},
        {-(1.0L + 0x1p-40L), {0x81, 0x01, 0x00, 0x00, 0x00, 0x80}},
        // Just below half-way: every bit below the 41st is set and ignored.
        {1.0L + 0x1p-40L - 0x1p-63L, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {1.0L / 3.0L, {0x7F, 0xAB, 0xAA, 0xAA, 0xAA, 0x2A}},
        // The carry out of all forty ones makes the next power of two.
        {2.0L - 0x1p-40L, {0x82, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {-(2.0L - 0x1p-40L), {0x82, 0x00, 0x00, 0x00, 0x00, 0x80}},
        // Below 2^-128 everything is zero, even where rounding would reach it.
        {0x1p-128L - 0x1p-192L, {}},
        {-0x1.8p-129L, {}},
        {std::numeric_limits<WideReal>::denorm_min(), {}},
        {-0.0L, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(wideToReal6(c.value)), hex(real6(c.bytes))) << static_cast<double>(c.value);
    }
}

TEST(Real6, ExponentZeroIsZeroWhateverTheOtherBytes) {
    const Bytes patterns[] = {{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
                              {0x00, 0x00, 0x00, 0x00, 0x00, 0x80},
                              {0x00, 0x12, 0x34, 0x56, 0x78, 0x9A}};
    for (const Bytes& b : patterns) {
        const WideReal x = real6ToWide(real6(b));
        EXPECT_EQ(x, 0.0L);
        // Needed besides the comparison above, because -0.0 equals 0.0 and a sign bit taken over
        // from byte 5 would go unnoticed.
        EXPECT_FALSE(std::signbit(x));
        EXPECT_EQ(wideToReal6(x), Real6{});
    }
}

TEST(Real6, EveryNonZeroByteImageSurvivesTheRoundTrip) {
    // A fixed start makes every run try the same 20000 images, so a failure can be repeated.
    std::uint64_t state = 0x243F6A8885A308D3u;
    for (int i = 0; i < 20000; ++i) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        Real6 r;
        // Takes bits 16 to 63 of the state; the lowest bits of such a generator repeat after short
        // periods.
        for (int b = 0; b < 6; ++b) r.bytes[b] = static_cast<std::uint8_t>(state >> (8 * b + 16));
        // An exponent byte of 0 widens to plain zero and loses the other five bytes, so such an
        // image could not come back.
        if (r.bytes[0] == 0) r.bytes[0] = 1;
        ASSERT_EQ(wideToReal6(real6ToWide(r)), r) << hex(r);
    }
}

TEST(Real6, IntegersAreExact) {
    struct Case {
        std::int32_t n;
        Bytes bytes;
    };
    // 2147483647 is 31 ones: the exponent is 129 + 30 = 0x9F and 30 fraction bits are set, leaving
    // the lowest nine clear. No 32-bit integer needs more than the 40 bits kept, so none is
    // rounded.
    const Case cases[] = {
        {0, {}},
        {1, {0x81, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {7, {0x83, 0x00, 0x00, 0x00, 0x00, 0x60}},
        {-1, {0x81, 0x00, 0x00, 0x00, 0x00, 0x80}},
        {10, {0x84, 0x00, 0x00, 0x00, 0x00, 0x20}},
        {86400, {0x91, 0x00, 0x00, 0x00, 0xC0, 0x28}},
        {2147483647, {0x9F, 0x00, 0xFE, 0xFF, 0xFF, 0x7F}},
        {-2147483648, {0xA0, 0x00, 0x00, 0x00, 0x00, 0x80}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hex(integerToReal6(c.n)), hex(real6(c.bytes))) << c.n;
        EXPECT_EQ(real6ToWide(integerToReal6(c.n)), static_cast<WideReal>(c.n)) << c.n;
    }
}

// Builds the expected message from the same location that the failing call is given, with the
// number padded to three digits.
std::string failureMessage(int number, const SourceLocation& where) {
    const Place place = placeOf(where);
    char text[64];
    std::snprintf(text, sizeof text, "Runtime error %03d at %04X:%04X.\r\n", number, place.segment,
                  place.offset);
    return text;
}

TEST(Real6, TooLargeEndsTheRunWithOverflowAtTheCallersPlace) {
    const WideReal cases[] = {
        0x1p127L,
        -0x1p127L,
        0x1.fffffffffffffffep+126L,  // (2 - 2^-63) * 2^126 reaches 2^127 by rounding
        0x1.ffffffffffp+126L,        // so does (2 - 2^-40) * 2^126
        0x1p1000L,
        std::numeric_limits<WideReal>::infinity(),
        -std::numeric_limits<WideReal>::infinity(),
        std::numeric_limits<WideReal>::quiet_NaN(),
    };
    for (const WideReal x : cases) {
        // Taken once and handed to the conversion explicitly, so that the parent knows the place
        // the child must report.
        const SourceLocation where = SourceLocation::current();
        const testing::ChildOutcome outcome =
            testing::runInChild([&] { runToEnd([&] { wideToReal6(x, where); }); });
        EXPECT_EQ(outcome.exitCode, 205) << static_cast<double>(x);
        EXPECT_EQ(outcome.output, failureMessage(205, where)) << static_cast<double>(x);
    }
}

// Replaces only bits 8 and 9 of the x87 control word, leaving the rounding mode and exception
// masks alone; the field must already be shifted into those bits.
void setPrecisionControl(std::uint16_t field) {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    word = static_cast<std::uint16_t>((word & ~0x0300) | field);
    __asm__ volatile("fldcw %0" : : "m"(word));
}

TEST(WideRealStart, SetsTheFullSixtyFourBitSignificand) {
    const testing::ChildOutcome outcome = testing::runInChild([] {
        setPrecisionControl(0x0200);  // 53 bits, as some systems start
        // The sums are stored through volatiles so that the compiler cannot
        // move an addition across the change of precision.
        volatile WideReal one = 1.0L;
        volatile WideReal before = one + 0x1p-63L;
        startWideReal();
        volatile WideReal after = one + 0x1p-63L;
        // With 53 bits 1 + 2^-63 rounds back to 1, while with 64 bits it is the next value above
        // 1. The exit code carries the verdict, since a failed expectation in the child would not
        // reach the parent.
        _exit(before == one && after != one ? 0 : 1);
    });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(outcome.output, "");
}

TEST(WideRealStart, RefusesToRunWhenRoundingIsNotToNearest) {
    for (const int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        const testing::ChildOutcome outcome = testing::runInChild([mode] {
            std::fesetround(mode);
            runToEnd(startWideReal);
        });
        EXPECT_EQ(outcome.exitCode, 207) << mode;
        // The place lies inside the start-up code and is not known here, so only the text before
        // it is compared.
        EXPECT_TRUE(outcome.output.starts_with("Runtime error 207 at ")) << outcome.output;
    }
}

}  // namespace
}  // namespace chronofix
