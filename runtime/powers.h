// The fixed table of powers of ten from which scaleByPowerOfTen forms every
// power: the exact small powers 10^0..10^7, and widePowerOfTen[i], the WideReal
// nearest to 10^(8 * 2^i) (ties to even), as exact hexadecimal literals made by
// tools/powers_of_ten.py. Entries 0 and 1 are exact.
#pragma once

#include "runtime/real6.h"

namespace chronofix {

inline constexpr WideReal smallPowerOfTen[8] = {1.0L,     10.0L,     100.0L,     1000.0L,
                                                10000.0L, 100000.0L, 1000000.0L, 10000000.0L};

inline constexpr WideReal widePowerOfTen[10] = {
    0xBEBC200000000000p-37L,     // 10^8
    0x8E1BC9BF04000000p-10L,     // 10^16
    0x9DC5ADA82B70B59Ep+43L,     // 10^32
    0xC2781F49FFCFA6D5p+149L,    // 10^64
    0x93BA47C980E98CE0p+362L,    // 10^128
    0xAA7EEBFB9DF9DE8Ep+787L,    // 10^256
    0xE319A0AEA60E91C7p+1637L,   // 10^512
    0xC976758681750C17p+3338L,   // 10^1024
    0x9E8B3B5DC53D5DE5p+6740L,   // 10^2048
    0xC46052028A20979Bp+13543L,  // 10^4096
};

}  // namespace chronofix
