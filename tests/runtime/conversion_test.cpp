#include "runtime/conversion.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

namespace chronofix {
namespace {

std::uint32_t sseControlAndStatus() {
    std::uint32_t word = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(word));
    return word;
}

void loadSseControlAndStatus(std::uint32_t word) {
    __asm__ volatile("ldmxcsr %0" : : "m"(word) : "memory");
}

std::uint16_t x87Control() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void loadX87Control(std::uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
}

// Decimal digits are bounded by 2147483647, but "$" digits fill all 32 bits and are read as a
// signed pattern, so $FFFFFFFF is -1. A minus is applied afterwards: -$10 gives -16, while
// -$80000000 wraps round to the same lowest value.
TEST(IntegerConversion, ConvertsDecimalAndHexadecimal) {
    struct Case {
        const char* text;
        std::int32_t value;
    };
    const Case cases[] = {
        {"0", 0},
        {"+7", 7},
        {"-0", 0},
        {"007", 7},
        {"2147483647", 2147483647},
        {"-2147483647", -2147483647},
        {"$1F", 31},
        {"$1f", 31},
        {"-$10", -16},
        {"+$0", 0},
        {"$7FFFFFFF", 2147483647},
        {"$FFFFFFFF", -1},
        {"$80000000", -2147483647 - 1},
        {"-$80000000", -2147483647 - 1},
        {"$000000001", 1},  // leading zeros do not count as significant digits
    };
    for (const Case& c : cases) {
        const IntegerConversion result = convertInteger(c.text);
        EXPECT_TRUE(result.ok) << c.text;
        EXPECT_EQ(result.value, c.value) << c.text;
    }
}

// The stop position is the zero-based index of the first character that cannot be taken, or the
// text's length if it ends too early. In "2147483648" the nine digits 214748364 still fit and the
// 8 at index 9 does not. The limit applies before the sign, so "-2147483648" fails as well, one
// place later.
TEST(IntegerConversion, FailsAtTheCharacterWhereItStops) {
    struct Case {
        const char* text;
        std::size_t stop;
    };
    const Case cases[] = {
        {"", 0},   // ended too early
        {"-", 1},  // a sign alone
        {"$", 1},  // "$" alone
        {"+$", 2},
        {"2147483648", 9},  // the digit that goes above 2147483647
        {"-2147483648", 10},
        {"99999999999", 9},
        {"$100000000", 9},  // the digit that shifts a set bit out
        {"$FFFFFFFFF", 9},
        {"12abc", 2},
        {"1.5", 1},
        {"1E3", 1},
        {"0x1F", 1},
        {"--5", 1},
        {"5/", 1},
        {" 7", 0},  // no blanks are skipped here
        {"$G", 1},
        {"$1FG", 3},
        {"+-1", 1},
        {"\xB5", 0},
    };
    for (const Case& c : cases) {
        const IntegerConversion result = convertInteger(c.text);
        EXPECT_FALSE(result.ok) << c.text;
        // A failed conversion must leave 0, not the digits gathered so far: "12abc" gives 0, not
        // 12.
        EXPECT_EQ(result.value, 0) << c.text;
        EXPECT_EQ(result.stop, c.stop) << c.text;
    }
}

// Digits may be absent before the point, after it or on both sides, and the exponent may itself be
// hexadecimal, as in 1E$A for 10^10. Expected values such as 1.0L / 1000.0L are quotients of exact
// numbers, rounded once, because the comparison is for equality and not for closeness.
TEST(RealConversion, ConvertsEveryFormOfTheGrammar) {
    struct Case {
        const char* text;
        WideReal value;
    };
    const Case cases[] = {
        {"2400.5", 2400.5L},
        {".5", 0.5L},
        {"5.", 5.0L},
        {".", 0.0L},
        {"-.", -0.0L},
        {"0", 0.0L},
        {"-1.25E+2", -125.0L},
        {"1e-3", 1.0L / 1000.0L},
        {"1E$A", 1e10L},
        {"+12E-1", 1.2L},
        {"1E-$A", 1e-10L},
        {"007.500", 7.5L},
        {"2.40050000000000E+0003", 2400.5L},
        // 19 digits are still exact, and the scaling rounds once.
        {"9223372036854775807", 9223372036854775807.0L},
        {"3.41256789000000E+0003", 341256789000000.0L / 100000000000.0L},
        {"1E-4998", 0.0L},  // underflows to zero, no failure
        {"0E4998", 0.0L},
    };
    for (const Case& c : cases) {
        const RealConversion result = convertReal(c.text);
        EXPECT_TRUE(result.ok) << c.text;
        EXPECT_EQ(result.value, c.value) << c.text;
        // Equality treats -0.0 and 0.0 as the same, so only the sign bit shows that "-." kept its
        // minus.
        EXPECT_EQ(std::signbit(result.value), std::signbit(c.value)) << c.text;
    }
}

// The significand M is formed digit by digit, M * 10 + digit, in the wide
// form; up to 19 digits every step is exact. Whatever way the conversion
// forms it, each text gives the value of that rule bit for bit, sign and
// all: random digits (1 to 22 of them, so past 2^64 too), a point anywhere,
// a sign and an exponent.
TEST(RealConversion, GivesTheValueOfTheDigitByDigitRuleBitForBit) {
    std::uint64_t seed = 0x9E3779B97F4A7C15ULL;
    auto next = [&](std::uint64_t below) {
        seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
        return (seed >> 33) % below;
    };
    for (int n = 0; n < 20000; ++n) {
        const std::size_t count = 1 + next(22);
        std::string digits;
        for (std::size_t i = 0; i < count; ++i) digits += static_cast<char>('0' + next(10));
        if (n % 7 == 0) digits.assign(count, '9');
        const std::size_t point = next(count + 2);
        std::string text = next(3) == 0 ? "-" : "";
        int decimals = 0;
        if (point <= count) {
            text += digits.substr(0, point) + "." + digits.substr(point);
            decimals = static_cast<int>(count - point);
        } else {
            text += digits;
        }
        const int exponent = static_cast<int>(next(61)) - 30;
        text += "E" + std::to_string(exponent);
        WideReal m = 0.0L;
        for (char c : digits) m = m * 10.0L + static_cast<WideReal>(c - '0');
        m = scaleByPowerOfTen(m, static_cast<std::int16_t>(exponent - decimals));
        if (text.front() == '-') m = -m;
        const RealConversion result = convertReal(text);
        ASSERT_TRUE(result.ok) << text;
        EXPECT_EQ(std::memcmp(&result.value, &m, 10), 0) << text;
    }
}

// A number and its 15-digit written form must land on the same six bytes, although the written
// form drops digits: 3287.123456789 and 3.28712345678732E+0003 share one result.
TEST(RealConversion, TextsAreHeldAsTheirRealSix) {
    struct Case {
        const char* text;
        std::array<std::uint8_t, 6> bytes;
    };
    const Case cases[] = {
        {"3287.123456789", {0x8C, 0xD3, 0xAD, 0xF9, 0x71, 0x4D}},
        {"3.28712345678732E+0003", {0x8C, 0xD3, 0xAD, 0xF9, 0x71, 0x4D}},
        {"2400.5", {0x8C, 0x00, 0x00, 0x00, 0x08, 0x16}},
        {"2.40050000000000E+0003", {0x8C, 0x00, 0x00, 0x00, 0x08, 0x16}},
        {"-1.25000000000000E+0001", {0x84, 0x00, 0x00, 0x00, 0x00, 0xC8}},
        {"1.33134070584551E+0003", {0x8B, 0xF2, 0x0F, 0xE7, 0x6A, 0x26}},
    };
    for (const Case& c : cases) {
        const RealConversion result = convertReal(c.text);
        ASSERT_TRUE(result.ok) << c.text;
        EXPECT_EQ(wideToReal6(result.value), Real6{c.bytes}) << c.text;
    }
}

// 1E-4950 lies between the smallest denormal, about 3.6E-4951, and the smallest normal value,
// about 3.4E-4932, so a flush to zero on the way would show here.
TEST(RealConversion, ReachesTheEdgesOfTheWideRange) {
    // Near the largest value and among the denormals: finite, not zero, no failure.
    for (const char* text : {"1E4932", "1.1E4932", "1E-4940", "-1E-4950", "1E-4900"}) {
        const RealConversion result = convertReal(text);
        EXPECT_TRUE(result.ok) << text;
        EXPECT_TRUE(std::isfinite(result.value) && result.value != 0) << text;
    }
}

// Two limits are at work. An exponent of 4999 is refused whatever its value, while 1E4933 has an
// acceptable exponent but a result too large. Underflow is no such failure: 1E-4998 converts to
// zero, yet 1E-5000 is refused for its exponent.
TEST(RealConversion, RejectsMalformedTokensAndOverflow) {
    const char* cases[] = {
        "",
        "+",
        "-",
        "E5",
        "e5",
        "1,5",
        "1E",
        "1E+",
        "1E-",
        "1E5000",
        "1E-5000",
        "1E4999",
        "1.5.2",
        "1E5x",
        "1E5.0",
        "$1F",
        "1x",
        "..",
        "1E$",
        "1E$1388",  // $1388 = 5000
        "1E4933",   // beyond the WideReal range
        "99999999999999999999999999999999999999999999999999999999999E4900",
    };
    for (const char* text : cases) {
        const RealConversion result = convertReal(text);
        EXPECT_FALSE(result.ok) << text;
        EXPECT_EQ(result.value, 0.0L) << text;
    }
}

// Decimals and written exponent count together, and the sum may reach 8191: 8001 decimals with
// E-190 make exactly 8191 and pass, with E-192 they make 8193 and fail. The last row fails
// although its value, 10^3900, would fit, since its digits without the point make 10^8000.
TEST(RealConversion, TextsLongerThanATokenStayInsideTheScalingRange) {
    struct Case {
        std::string text;
        bool ok;
    };
    const Case cases[] = {
        {"0." + std::string(8190, '0') + "1", true},  // 10^-8191: zero, no failure
        {"0." + std::string(8191, '0') + "1", false},
        {"0." + std::string(100000, '0') + "1", false},
        {"." + std::string(8000, '0') + "1E-190", true},
        {"." + std::string(8000, '0') + "1E-192", false},
        {"1" + std::string(2000, '0') + "." + std::string(2000, '0') + "E-100", true},
        {"1" + std::string(4000, '0') + "." + std::string(4000, '0') + "E-100", false},
    };
    for (const Case& c : cases) {
        const RealConversion result = convertReal(c.text);
        EXPECT_EQ(result.ok, c.ok) << c.text.size();
    }
    // Picks the sixth row by index, so a row inserted above it shifts this check. Its value is
    // 10^2000 * 10^-100 = 10^1900, compared within a narrow band because long digit strings need
    // not come out exact.
    const WideReal big = convertReal(cases[5].text).value;
    EXPECT_TRUE(big > 0.99999e1900L && big < 1.00001e1900L);
}

TEST(RealConversion, KeepsTheCallersEnvironment) {
    std::fesetround(FE_UPWARD);
    std::feclearexcept(FE_ALL_EXCEPT);
    const RealConversion tenth = convertReal("0.1");
    const RealConversion overflow = convertReal("1E4933");
    // Rounding and flags are read at once and rounding is reset before the expectations, so that
    // neither the checks nor later tests run with upward rounding.
    const int rounding = std::fegetround();
    const bool flagsRaised = std::fetestexcept(FE_ALL_EXCEPT) != 0;
    std::fesetround(FE_TONEAREST);
    EXPECT_EQ(rounding, FE_UPWARD);
    EXPECT_FALSE(flagsRaised);
    EXPECT_TRUE(tenth.ok);
    EXPECT_EQ(tenth.value, 1.0L / 10.0L);  // rounded to nearest, not upward
    EXPECT_FALSE(overflow.ok);
}

// Flags the caller raised, on the x87 unit or the SSE one, survive the
// conversions untouched; they neither leak in (a raised overflow does not fail
// a sound conversion) nor are joined by the conversions' own.
TEST(RealConversion, KeepsTheFlagsTheCallerRaised) {
    // Volatile keeps the arithmetic at run time; folded or dropped operations would raise no
    // flags.
    volatile long double wide = std::numeric_limits<long double>::max();
    volatile double narrow = std::numeric_limits<double>::max();
    volatile double zero = 0.0;
    struct Case {
        const char* what;
        // The operand's type chooses the unit: long double works on the x87, double on SSE, each
        // with flags of its own.
        void (*raise)(volatile long double&, volatile double&, volatile double&);
        int flags;
    };
    const Case cases[] = {
        {"x87 overflow", [](auto& w, auto&, auto&) { w = w * w; }, FE_OVERFLOW | FE_INEXACT},
        {"SSE overflow", [](auto&, auto& n, auto&) { n = n * n; }, FE_OVERFLOW | FE_INEXACT},
        {"SSE invalid", [](auto&, auto&, auto& z) { z = z / z; }, FE_INVALID},
        {"x87 inexact", [](auto& w, auto&, auto&) { w = w + 1.0L; }, FE_INEXACT},
        {"SSE inexact", [](auto&, auto& n, auto&) { n = n + 1.0; }, FE_INEXACT},
        {"x87 underflow", [](auto& w, auto&, auto&) { w = 1.0L / w; }, FE_UNDERFLOW | FE_INEXACT},
    };
    for (const Case& c : cases) {
        std::feclearexcept(FE_ALL_EXCEPT);
        c.raise(wide, narrow, zero);
        const int before = std::fetestexcept(FE_ALL_EXCEPT);
        const RealConversion tenth = convertReal("0.1");
        const RealConversion overflow = convertReal("1E4933");
        const int after = std::fetestexcept(FE_ALL_EXCEPT);
        std::feclearexcept(FE_ALL_EXCEPT);
        // Confirms first that the operation raised just the expected flags; otherwise equal
        // readings before and after could mean that nothing was raised at all.
        EXPECT_EQ(before, c.flags) << c.what;
        EXPECT_EQ(after, before) << c.what;
        EXPECT_TRUE(tenth.ok) << c.what;
        EXPECT_FALSE(overflow.ok) << c.what;
        // The operation overwrote its operand, for instance with infinity, and infinity plus 1 is
        // exact, so a later inexact case would raise nothing without this reset.
        wide = std::numeric_limits<long double>::max();
        narrow = std::numeric_limits<double>::max();
    }
}

// The caller's SSE control and status word and x87 control word come back bit
// for bit: MXCSR's flags, rounding, flush to zero, denormals as zero and an
// unmasked exception, the x87 precision and rounding. A caller's overflow or
// invalid flag makes the conversions lower the flags and raise them again on
// the way out, the path a C library's fesetenv got wrong.
TEST(RealConversion, KeepsTheCallersControlAndStatusWordsBitForBit) {
    // MXCSR: flags in bits 0..5 (invalid 0x01, overflow 0x08, inexact 0x20),
    // denormals as zero 0x40, masks 0x1F80 (divide by zero's 0x200), rounding
    // in bits 13..14, flush to zero 0x8000. x87: precision in bits 8..9,
    // rounding in bits 10..11, every exception masked (0x3F).
    struct Case {
        const char* what;
        std::uint32_t mxcsr;
        std::uint16_t x87;
    };
    const Case cases[] = {
        {"no flags, the defaults", 0x1F80, 0x037F},
        {"inexact, rounding down, 53-bit precision", 0x3FA0, 0x027F},
        {"overflow and inexact, toward zero, flush to zero and denormals as zero", 0xFFE8, 0x0F7F},
        {"invalid, divide by zero unmasked, rounding up, 24-bit precision", 0x5D81, 0x087F},
    };
    const std::uint32_t mxcsrBefore = sseControlAndStatus();
    const std::uint16_t x87Before = x87Control();
    for (const Case& c : cases) {
        std::feclearexcept(FE_ALL_EXCEPT);
        loadX87Control(c.x87);
        loadSseControlAndStatus(c.mxcsr);
        const RealConversion tenth = convertReal("0.1");
        const RealConversion overflow = convertReal("1E4933");
        const std::uint32_t mxcsr = sseControlAndStatus();
        const std::uint16_t x87 = x87Control();
        loadSseControlAndStatus(mxcsrBefore);
        loadX87Control(x87Before);
        std::feclearexcept(FE_ALL_EXCEPT);
        EXPECT_EQ(mxcsr, c.mxcsr) << c.what;
        EXPECT_EQ(x87, c.x87) << c.what;
        EXPECT_TRUE(tenth.ok) << c.what;
        EXPECT_EQ(tenth.value, 1.0L / 10.0L) << c.what;
        EXPECT_FALSE(overflow.ok) << c.what;
    }
}

}  // namespace
}  // namespace chronofix
