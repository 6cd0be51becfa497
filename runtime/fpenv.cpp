#include "runtime/fpenv.h"

#include <cstdint>

namespace chronofix {

namespace {

// x87 control word: bits 0..5 mask the exceptions, bits 8..9 the precision
// (3 = 64-bit significand), bits 10..11 the rounding (0 = to nearest).
constexpr std::uint16_t precisionField = 0x0300;
constexpr std::uint16_t forcedControlWord = 0x037F;

std::uint16_t controlWord() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void loadControlWord(std::uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word));
}

}  // namespace

void setFullPrecision() {
    loadControlWord(controlWord() | precisionField);
}

// feholdexcept has cleared every flag and masked every exception already:
// the control word only adds the precision and the rounding.
ForcedWideEnvironment::ForcedWideEnvironment() {
    std::feholdexcept(&saved_);
    loadControlWord(forcedControlWord);
}

ForcedWideEnvironment::~ForcedWideEnvironment() {
    std::fesetenv(&saved_);
}

bool ForcedWideEnvironment::overflowOrInvalid() const {
    return std::fetestexcept(FE_OVERFLOW | FE_INVALID) != 0;
}

}  // namespace chronofix
