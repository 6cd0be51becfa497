// The clock as the run reads it: the system's, or a test's fixed reading.
#include "platform/clock.h"

#include "platform/systemclock.h"

namespace chronofix::platform {

namespace {

bool fixed = false;
ClockReading fixedReading;

}  // namespace

ClockReading readClock() {
    return fixed ? fixedReading : readSystemClock();
}

void setFixedClock(const ClockReading* reading) {
    fixed = reading != nullptr;
    if (fixed) fixedReading = *reading;
}

}  // namespace chronofix::platform
