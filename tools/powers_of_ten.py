#!/usr/bin/env python3
"""Prints the table of wide powers of ten used by scaleByPowerOfTen.

Entry i is the value with a 64-bit significand nearest to 10^(8 * 2^i), ties
to even, written as an exact hexadecimal long double literal: a 64-bit integer
significand times a power of two. Only Python's exact integers are used.
"""


def nearest_wide(power):
    value = 10**power
    exponent = value.bit_length() - 64  # significand in [2^63, 2^64)
    if exponent <= 0:
        return value << -exponent, exponent
    significand, rest = divmod(value, 1 << exponent)
    half = 1 << (exponent - 1)
    if rest > half or (rest == half and significand & 1):
        significand += 1
    if significand == 1 << 64:
        significand, exponent = 1 << 63, exponent + 1
    return significand, exponent


for i in range(10):
    significand, exponent = nearest_wide(8 * 2**i)
    print(f"    0x{significand:016X}p{exponent:+d}L,  // 10^{8 * 2**i}")
