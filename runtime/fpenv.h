// The floating-point environments of WideReal: the run's own, set once at
// start, and the forced one under which the text conversions do their inner
// steps whatever the caller has set.
#pragma once

#include <cfenv>

#include "runtime/real6.h"

namespace chronofix {

// Sets the x87 precision control to the full 64-bit significand, keeping the
// rounding mode and the exception masks.
void setFullPrecision();

// While alive: 64-bit precision, round to nearest with ties to even, every
// exception masked, no flags raised. The caller's environment, flags included,
// is put back on destruction.
class ForcedWideEnvironment {
  public:
    ForcedWideEnvironment();
    ~ForcedWideEnvironment();
    ForcedWideEnvironment(const ForcedWideEnvironment&) = delete;
    ForcedWideEnvironment& operator=(const ForcedWideEnvironment&) = delete;

    // True when an overflow or an invalid operation happened since the start.
    bool overflowOrInvalid() const;

  private:
    std::fenv_t saved_;
};

// Makes the compiler finish computing x before this point and read it again
// after it, so no arithmetic drifts across a change of environment.
inline void settle(WideReal& x) {
    __asm__ volatile("" : "+m"(x));
}

}  // namespace chronofix
