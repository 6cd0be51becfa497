// The fixed table of wide powers of ten and the scaling built on it.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "runtime/powers.h"
#include "runtime/real6.h"
#include "runtime/widebits.h"

namespace chronofix {
namespace {

// Just enough of a non-negative big integer to hold 10^4096 exactly.
class Big {
  public:
    explicit Big(std::uint64_t v) {
        limbs_ = {static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(v >> 32)};
        trim();
    }
    Big& times(std::uint32_t factor) {
        std::uint64_t carry = 0;
        for (std::uint32_t& limb : limbs_) {
            const std::uint64_t product = std::uint64_t{limb} * factor + carry;
            limb = static_cast<std::uint32_t>(product);
            carry = product >> 32;
        }
        if (carry != 0) limbs_.push_back(static_cast<std::uint32_t>(carry));
        return *this;
    }
    Big& plus(std::uint32_t addend) {
        std::uint64_t carry = addend;
        for (std::size_t i = 0; carry != 0; ++i) {
            if (i == limbs_.size()) limbs_.push_back(0);
            const std::uint64_t sum = std::uint64_t{limbs_[i]} + carry;
            limbs_[i] = static_cast<std::uint32_t>(sum);
            carry = sum >> 32;
        }
        return *this;
    }
    Big& shiftedLeft(int bits) {
        for (; bits >= 16; bits -= 16) times(1u << 16);
        return times(1u << bits);
    }
    friend bool operator<=(const Big& a, const Big& b) {
        if (a.limbs_.size() != b.limbs_.size()) return a.limbs_.size() < b.limbs_.size();
        for (std::size_t i = a.limbs_.size(); i-- > 0;) {
            if (a.limbs_[i] != b.limbs_[i]) return a.limbs_[i] < b.limbs_[i];
        }
        return true;
    }

  private:
    void trim() {
        while (limbs_.size() > 1 && limbs_.back() == 0) limbs_.pop_back();
    }
    std::vector<std::uint32_t> limbs_;
};

Big powerOfTen(int n) {
    Big value(1);
    for (int i = 0; i < n; ++i) value.times(10);
    return value;
}

TEST(PowersOfTen, EachTableEntryIsTheWideRealNearestItsPower) {
    for (int i = 0; i < 10; ++i) {
        const int power = 8 << i;
        const WideBits bits = bitsOf(widePowerOfTen[i]);
        // The entry is s * 2^e with s the 64-bit significand; 10^power must
        // lie within half a unit of it: (2s - 1) 2^(e-1) <= 10^power <= (2s + 1) 2^(e-1).
        const int e = bits.biasedExponent() - wideExponentBias - 63;
        Big ten = powerOfTen(power);
        Big low = Big(bits.significand - 1).times(2).plus(1);
        Big high = Big(bits.significand).times(2).plus(1);
        if (e >= 1) {
            low.shiftedLeft(e - 1);
            high.shiftedLeft(e - 1);
        } else {
            ten.shiftedLeft(1 - e);
        }
        EXPECT_TRUE(low <= ten && ten <= high) << "10^" << power;
    }
}

TEST(PowersOfTen, ScalingIsExactUpToTenToTheTwentySeventh) {
    unsigned __int128 exact = 1;
    for (int n = 0; n <= 27; ++n, exact *= 10) {
        const WideReal power = static_cast<WideReal>(exact);
        EXPECT_EQ(scaleByPowerOfTen(1.0L, static_cast<std::int16_t>(n)), power) << n;
        EXPECT_EQ(scaleByPowerOfTen(power, static_cast<std::int16_t>(-n)), 1.0L) << n;
        EXPECT_EQ(scaleByPowerOfTen(3.0L, static_cast<std::int16_t>(n)), 3.0L * power) << n;
    }
}

TEST(PowersOfTen, TheLargestEntryServesBothFourThousandNinetySixAndTheStepBeyond) {
    const WideReal t = widePowerOfTen[9];
    EXPECT_EQ(scaleByPowerOfTen(1.0L, 4096), t);
    EXPECT_EQ(scaleByPowerOfTen(1.0L, -4096), 1.0L / t);
    EXPECT_EQ(scaleByPowerOfTen(1.0L, 4097), t * 10.0L);
    EXPECT_EQ(scaleByPowerOfTen(1.0L, -4097), 1.0L / t / 10.0L);
    // Beyond the program's own range every n still stays inside the table.
    EXPECT_EQ(scaleByPowerOfTen(1.0L, 32767), std::numeric_limits<WideReal>::infinity());
    EXPECT_EQ(scaleByPowerOfTen(1.0L, -32768), 0.0L);
    // 4104 = 4096 + 8 goes through the step above 4096, not through bit 9.
    EXPECT_EQ(scaleByPowerOfTen(1.0L, 4104), t * widePowerOfTen[0]);
}

TEST(PowersOfTen, ProductsAreFormedSmallPowerFirstThenLowestBitFirst) {
    const WideReal* c = widePowerOfTen;
    struct Case {
        int m;
        WideReal stated;       // 10^(m mod 8), then C_i for each set bit of m div 8, lowest first
        WideReal highestLast;  // another order, which these cases tell apart
    };
    const Case cases[] = {
        {43, (1000.0L * c[0]) * c[2], (c[2] * c[0]) * 1000.0L},
        {61, ((100000.0L * c[0]) * c[1]) * c[2], ((c[2] * c[1]) * c[0]) * 100000.0L},
        {79, ((10000000.0L * c[0]) * c[3]), (c[0] * c[3]) * 10000000.0L},
    };
    for (const Case& k : cases) {
        ASSERT_NE(k.stated, k.highestLast) << k.m;
        EXPECT_EQ(scaleByPowerOfTen(1.0L, static_cast<std::int16_t>(k.m)), k.stated) << k.m;
        EXPECT_EQ(scaleByPowerOfTen(2.0L, static_cast<std::int16_t>(-k.m)), 2.0L / k.stated) << k.m;
    }
}

}  // namespace
}  // namespace chronofix
