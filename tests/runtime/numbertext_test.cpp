#include "runtime/numbertext.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <limits>
#include <string>

#include "runtime/real6.h"
#include "tests/runtime/memory_file.h"

namespace chronofix {
namespace {

// The value a Real6 variable holds after x is stored into it.
WideReal held(WideReal x) {
    return real6ToWide(wideToReal6(x));
}

std::string written(WideReal x, int width, int decimals) {
    testing::MemorySink sink;
    writeReal(sink.file, x, width, decimals);
    EXPECT_EQ(sink.file.failure, 0);
    return sink.text();
}

struct RealCase {
    WideReal value;
    const char* text;
};

TEST(NumberText, FileForm) {
    const RealCase cases[] = {
        {0.0L, " 0.00000000000000E+0000"},
        {-0.0L, " 0.00000000000000E+0000"},
        {1.0L, " 1.00000000000000E+0000"},
        {0.5L, " 5.00000000000000E-0001"},
        {10.0L, " 1.00000000000000E+0001"},
        {-12.5L, "-1.25000000000000E+0001"},
        {2400.5L, " 2.40050000000000E+0003"},
        {99999.0L, " 9.99990000000000E+0004"},
        {held(3287.123456789L), " 3.28712345678732E+0003"},
        {held(9.99996L), " 9.99996000000101E+0000"},
        // Exactly half-way at the 15th digit: rounds up.
        {0x1p-22L, " 2.38418579101563E-0007"},
        // The 18-digit significand 133134070584550500 rounds up at the 15th
        // digit, though the exact value lies below the half-way point.
        {1331.3407058455049991607666015625L, " 1.33134070584551E+0003"},
        {held(86400.0L), " 8.64000000000000E+0004"},
        {-0x1.fffffffffep+126L, "-1.70141183460314E+0038"},
        {0x1p-128L, " 2.93873587705572E-0039"},
    };
    for (const RealCase& c : cases) {
        EXPECT_EQ(written(c.value, fileFormWidth, -1), c.text) << c.text;
    }
}

TEST(NumberText, ConsoleForm) {
    const RealCase cases[] = {
        {0.0L, "0.0000"},
        {1.0L, "1.0000"},
        {10.0L, "10.0000"},
        {-12.5L, "-12.5000"},
        {2400.5L, "2400.5000"},
        {99999.0L, "99999.0000"},
        {held(3287.123456789L), "3287.1235"},
        {held(9.99996L), "10.0000"},  // the carry makes a new leading digit
        {2400.03125L, "2400.0313"},   // exactly half-way at the 4th decimal
        {held(0.6L), "0.6000"},
        {held(-0.004L), "-0.0040"},
        {held(0.00006L), "0.0001"},
        {held(0.00004L), "0.0000"},
        {held(-0.00004L), "-0.0000"},  // the minus stays
        {0x1p120L, " 1.32922799578491587E+0036"},
        {held(-3287.123456789L) + held(1.5L), "-3285.6235"},
        // Digits beyond the 18 of the significand show as zeros.
        {0x1p119L, "664613997892457936000000000000000000.0000"},
    };
    for (const RealCase& c : cases) {
        EXPECT_EQ(written(c.value, consoleFormWidth, consoleFormDecimals), c.text) << c.text;
    }
}

TEST(NumberText, WidthsWithoutDecimalsChooseTheDigits) {
    struct Case {
        int width;
        const char* text;
    };
    const Case cases[] = {
        {10, " 3.3E+0003"},
        {8, " 3.3E+0003"},  // wider than its width, never cut
        {0, " 3.3E+0003"},
        {-5, " 3.3E+0003"},
        {11, " 3.29E+0003"},
        {27, "  3.28712345678731799E+0003"},
        {30, "     3.28712345678731799E+0003"},
        {26, " 3.28712345678731799E+0003"},
    };
    const WideReal x = held(3287.123456789L);
    for (const Case& c : cases) {
        EXPECT_EQ(written(x, c.width, -1), c.text) << c.width;
    }
}

TEST(NumberText, BothRoundingsAndTheSwitchToScientific) {
    struct Case {
        WideReal value;
        int d;
        const char* text;
    };
    const Case cases[] = {
        // Ties at the 18-digit rounding go to the even digit.
        {1152921504606846985.0L, -18, " 1.15292150460684698E+0018"},
        {1152921504606846995.0L, -18, " 1.15292150460684700E+0018"},
        {1000000000000000005.0L, -18, " 1.00000000000000000E+0018"},
        {1000000000000000015.0L, -18, " 1.00000000000000002E+0018"},
        // The carry through every digit gives "1" and the next exponent.
        {99999.0L, -2, " 1.0E+0005"},
        {-99999.0L, -1, "-1E+0005"},
        {999.96L, 1, "1000.0"},
        {0.96L, 0, "1"},
        {0.5L, 0, "1"},
        {0.49L, 0, "0"},
        {-0.4L, 0, "-0"},
        {123.0L, -1, " 1E+0002"},
        {0.0L, -1, " 0E+0000"},
        {0.0L, 0, "0"},
        {12.375L, 2, "12.38"},
        {0.0625L, 18, "0.062500000000000000"},
        {1.0L / 3.0L, 25, "0.333333333333333333"},  // decimals clamped to 18
        {1.0L / 3.0L, -30, " 3.33333333333333333E-0001"},
        {0.0001L, 3, "0.000"},
        // Below 10^36 fixed notation holds; from 10^36 on it is scientific.
        {1e35L, 0, "100000000000000000000000000000000000"},
        {1e36L, 2, " 1.00000000000000000E+0036"},
        // Far ends of the wide range.
        {1e-300L, -15, " 1.00000000000000E-0300"},
        {1e4000L, -15, " 1.00000000000000E+4000"},
        {std::numeric_limits<WideReal>::max(), -5, " 1.1897E+4932"},
        {std::numeric_limits<WideReal>::denorm_min(), -5, " 3.6452E-4951"},
        {-std::numeric_limits<WideReal>::min(), -3, "-3.36E-4932"},
        // Where the estimate of the decimal exponent comes out one too high.
        {0x1p-681L, -10, " 9.967194951E-0206"},
        {0x1p-16437L, -8, " 9.3317108E-4949"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(realText(c.value, c.d), c.text) << c.text;
    }
}

// Sets the x87 precision control to 53 bits and rounding upward, the
// environment a careless caller might leave.
void setCarelessEnvironment() {
    std::fesetround(FE_UPWARD);
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    word = static_cast<std::uint16_t>((word & ~0x0300) | 0x0200);
    __asm__ volatile("fldcw %0" : : "m"(word));
}

std::uint16_t controlWord() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

TEST(NumberText, InnerStepsRunUnderTheirOwnEnvironmentWhichIsPutBack) {
    const std::uint16_t original = controlWord();
    setCarelessEnvironment();
    const std::uint16_t careless = controlWord();
    std::feclearexcept(FE_ALL_EXCEPT);
    const std::string a = realText(held(3287.123456789L), -15);
    const std::string b = realText(1331.3407058455049991607666015625L, -15);
    const std::string c = realText(held(3287.123456789L), -18);
    const bool flagsRaised = std::fetestexcept(FE_ALL_EXCEPT) != 0;
    const std::uint16_t after = controlWord();
    __asm__ volatile("fldcw %0" : : "m"(original));
    EXPECT_EQ(a, " 3.28712345678732E+0003");
    EXPECT_EQ(b, " 1.33134070584551E+0003");
    EXPECT_EQ(c, " 3.28712345678731799E+0003");
    EXPECT_EQ(after, careless);
    EXPECT_FALSE(flagsRaised);
}

TEST(NumberText, Integers) {
    struct Case {
        std::int32_t n;
        int width;
        const char* text;
    };
    const Case cases[] = {
        {7, 4, "   7"},
        {255, 4, " 255"},
        {12345, 4, "12345"},
        {-12, 0, "-12"},
        {0, 0, "0"},
        {7, 0, "7"},
        {0, 3, "  0"},
        {1000000000, 0, "1000000000"},
        {2147483647, -3, "2147483647"},
        {-2147483647 - 1, 12, " -2147483648"},
        {100, 1, "100"},
    };
    for (const Case& c : cases) {
        testing::MemorySink sink;
        writeInteger(sink.file, c.n, c.width);
        EXPECT_EQ(sink.text(), c.text);
        EXPECT_EQ(integerText(c.n), std::string(c.text).substr(std::string(c.text).rfind(' ') + 1));
    }
}

TEST(NumberText, IntegersAsShortTexts) {
    struct Case {
        std::int32_t n;
        int width;
        int maxLength;
        const char* text;
    };
    const Case cases[] = {
        {7, 0, 255, "7"},    {12345, 0, 4, "1234"},  // cut to its maximum length
        {7, 3, 255, "  7"},  {1995, 0, 4, "1995"},
        {123, 5, 4, " 123"},  // the width is limited by the maximum length too
        {-5, 4, 2, "-5"},    {-12, 0, 1, "-"},
        {0, -2, 255, "0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(integerToShortText(c.n, c.width, c.maxLength), c.text) << c.n;
    }
}

TEST(NumberText, WritesNothingWhileAFailureIsPending) {
    testing::MemorySink sink;
    recordFailure(sink.file, 101);
    writeReal(sink.file, 2400.5L, fileFormWidth, -1);
    writeInteger(sink.file, 7, 4);
    EXPECT_EQ(sink.file.failure, 101);
    EXPECT_EQ(sink.text(), "");
}

}  // namespace
}  // namespace chronofix
