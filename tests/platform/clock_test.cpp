// The clock: one service call gives date and time together; a reading that
// fails leaves the defaults; a fixed clock replaces the system's for tests.
#include "platform/clock.h"

#include <gtest/gtest.h>
#include <cerrno>

#include "platform/seam.h"

namespace chronofix::platform {
namespace {

TEST(Clock, OneReadingIsOneCall) {
    resetCallCounts();
    ClockReading r = readClock();
    EXPECT_EQ(callCounts()[Call::clock], 1u);
    EXPECT_GE(r.hundredths, 0);
    EXPECT_LE(r.hundredths, 99);
    EXPECT_LE(r.second, 59);
}

TEST(Clock, AClockThatCannotBeReadGivesTheFirstDay) {
    setFaultHook([](Call call, const char*) {
        return call == Call::clock ? Fault::fail(EINVAL) : Fault::none();
    });
    ClockReading r = readClock();
    setFaultHook({});
    EXPECT_EQ(r.year, 1985);
    EXPECT_EQ(r.month, 1);
    EXPECT_EQ(r.day, 1);
    EXPECT_EQ(r.hour * 3600 + r.minute * 60 + r.second + r.hundredths, 0);
}

TEST(Clock, AFixedClockReplacesTheSystemsUntilRemoved) {
    ClockReading fixed{1999, 12, 31, 23, 59, 59, 99};
    setFixedClock(&fixed);
    resetCallCounts();
    ClockReading r = readClock();
    EXPECT_EQ(callCounts()[Call::clock], 0u);
    setFixedClock(nullptr);
    EXPECT_EQ(r.year, 1999);
    EXPECT_EQ(r.hundredths, 99);
    resetCallCounts();
    readClock();
    EXPECT_EQ(callCounts()[Call::clock], 1u);
}

}  // namespace
}  // namespace chronofix::platform
