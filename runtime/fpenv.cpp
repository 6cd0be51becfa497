#include "runtime/fpenv.h"

#include <cstdint>

namespace chronofix {

namespace {

// x87 control word: bits 0..5 mask the exceptions, bits 8..9 the precision
// (3 = 64-bit significand), bits 10..11 the rounding (0 = to nearest).
constexpr std::uint16_t precisionField = 0x0300;
constexpr std::uint16_t forcedControlWord = 0x037F;
// x87 status word and MXCSR: bits 0..5 are the exception flags (invalid,
// denormal, divide by zero, overflow, underflow, inexact); MXCSR's bits 7..12
// mask the same exceptions for SSE.
constexpr std::uint32_t exceptionFlags = 0x3F;
constexpr std::uint32_t overflowOrInvalidFlags = 0x09;
constexpr std::uint32_t sseMasks = 0x1F80;

std::uint16_t controlWord() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstcw %0" : "=m"(word));
    return word;
}

void loadControlWord(std::uint16_t word) {
    __asm__ volatile("fldcw %0" : : "m"(word) : "memory");
}

std::uint16_t statusWord() {
    std::uint16_t word = 0;
    __asm__ volatile("fnstsw %0" : "=m"(word));
    return word;
}

void clearX87Flags() {
    __asm__ volatile("fnclex" : : : "memory");
}

std::uint32_t sseControl() {
    std::uint32_t word = 0;
    __asm__ volatile("stmxcsr %0" : "=m"(word));
    return word;
}

void loadSseControl(std::uint32_t word) {
    __asm__ volatile("ldmxcsr %0" : : "m"(word) : "memory");
}

// The x87 environment as fnstenv stores it in 32-bit form (28 bytes).
struct X87Environment {
    std::uint16_t control;
    std::uint16_t unused0;
    std::uint16_t status;
    std::uint16_t unused1;
    std::uint32_t rest[5];
};

// The status word's flags set to `kept`: the only way to lower some flags
// and not others, or to raise any, is through the stored environment.
void setX87Flags(std::uint16_t kept) {
    X87Environment environment{};
    __asm__ volatile("fnstenv %0" : "=m"(environment));
    environment.status = static_cast<std::uint16_t>((environment.status & ~exceptionFlags) | kept);
    __asm__ volatile("fldenv %0" : : "m"(environment) : "memory");
}

}  // namespace

void setFullPrecision() {
    loadControlWord(controlWord() | precisionField);
}

ForcedWideEnvironment::ForcedWideEnvironment()
    : control_(controlWord()),
      x87Flags_(static_cast<std::uint16_t>(statusWord() & exceptionFlags)),
      mxcsr_(sseControl()) {
    if (((x87Flags_ | mxcsr_) & overflowOrInvalidFlags) != 0) {
        clearX87Flags();
        loadSseControl(mxcsr_ & ~exceptionFlags);
    }
    loadControlWord(forcedControlWord);
    loadSseControl(sseControl() | sseMasks);
}

// Both units' words go back from what the constructor read, not through
// fesetenv: MinGW-w64's leaves MXCSR as it finds it. The x87 flags are
// written only when they differ, which in the common case (the caller's
// inexact flag up, the conversion raising nothing new) they do not.
ForcedWideEnvironment::~ForcedWideEnvironment() {
    if ((statusWord() & exceptionFlags) != x87Flags_) setX87Flags(x87Flags_);
    loadControlWord(control_);
    loadSseControl(mxcsr_);
}

bool ForcedWideEnvironment::overflowOrInvalid() const {
    return ((statusWord() | sseControl()) & overflowOrInvalidFlags) != 0;
}

}  // namespace chronofix
