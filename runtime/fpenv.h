// The floating-point environments of WideReal: the run's own, set once at
// start, and the forced one under which the text conversions do their inner
// steps whatever the caller has set.
#pragma once

#include <cstdint>

#include "runtime/real6.h"

namespace chronofix {

// Sets the x87 precision control to the full 64-bit significand, keeping the
// rounding mode and the exception masks.
void setFullPrecision();

// While alive: 64-bit precision, round to nearest with ties to even, every
// exception masked, and an overflow or invalid operation told apart from any
// the caller had. The caller's environment, flags included, is put back on
// destruction. Every number conversion makes one, and the caller's inexact
// flag is nearly always up from the arithmetic before it: only the control
// words are saved and loaded then, and the x87 environment is stored and
// loaded only when a flag must be taken back or one of the caller's would
// hide an overflow. No C library's fegetenv/fesetenv is involved, so the SSE
// control and status word (MXCSR) comes back exactly on every one.
class ForcedWideEnvironment {
  public:
    ForcedWideEnvironment();
    ~ForcedWideEnvironment();
    ForcedWideEnvironment(const ForcedWideEnvironment&) = delete;
    ForcedWideEnvironment& operator=(const ForcedWideEnvironment&) = delete;

    // True when an overflow or an invalid operation happened since the start.
    bool overflowOrInvalid() const;

  private:
    std::uint16_t control_ = 0;
    std::uint16_t x87Flags_ = 0;
    std::uint32_t mxcsr_ = 0;
};

// Makes the compiler finish computing x before this point and read it again
// after it, so no arithmetic drifts across a change of environment.
inline void settle(WideReal& x) {
    __asm__ volatile("" : "+m"(x));
}

}  // namespace chronofix
