// The test build of the utility in a pseudo-terminal, in a game directory,
// with the clock fixed at 22 December 2026, 06:00 (daynum 15330.25).
#pragma once

#include <filesystem>
#include <string>

#include "tests/harness/pty_session.h"

namespace chronofix::testing {

constexpr const char* fixedClock = "CHRONOFIX_TEST_CLOCK=2026-12-22 06:00:00.00";

inline harness::PtyOptions testBuildIn(const std::filesystem::path& directory) {
    harness::PtyOptions o;
    o.argv = {CHRONOFIX_TESTBUILD};
    o.workingDirectory = directory;
    o.environment = {fixedClock};
    return o;
}

}  // namespace chronofix::testing
