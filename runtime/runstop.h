// The run-time failure stop: every failed check, user break and normal end
// leaves the run through it. A stop unwinds to the top of the run as a
// RunEnd, and the end sequence runs there, once.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

#include "runtime/sourcelocation.h"

namespace chronofix {

// The place of a check, shown as SSSS:OOOO after the failure number.
struct Place {
    std::uint16_t segment = 0;  // the source file: a CRC-16 of its path from the top of the tree
    std::uint16_t offset = 0;   // the line of the check's call
};
Place placeOf(const SourceLocation& where);
// The segment of a source file, named from the top of the tree or by a path
// that passes through it; tools/where.sh maps a place back to file and line.
std::uint16_t segmentOf(std::string_view sourcePath);

// How the run ends, carried from the check that ends it to the top of the
// run. Only failureStop and endRun make one.
struct RunEnd {
    std::uint16_t exitCode = 0;
    bool failed = false;  // a failure stop: the message "Runtime error ..." is written
    Place place;
};

// Both throw a RunEnd; nothing between the check and the top of the run
// catches it.
[[noreturn]] void failureStop(std::uint8_t number, Place place);
[[noreturn]] void endRun(std::uint16_t exitCode);

void ioCheck(SourceLocation where = SourceLocation::current());
void rangeCheck(std::int32_t value, std::int32_t low, std::int32_t high,
                SourceLocation where = SourceLocation::current());

// The end sequence: the standard files closed (the rest of standard output
// shown), a pending rewrite abandoned, the terminal and the signals given
// back, the failure message written. Returns the exit code. A break noticed
// while standard output is flushed makes the end a user break.
int finishRun(const RunEnd& end);

// Runs `body` to the end of the run (a body that returns ends normally, with
// 0), then the end sequence once, and ends the process with its exit code.
[[noreturn]] void runToEnd(const std::function<void()>& body);

// The run's own start-up, before the console: standard input and output open
// as text files, the signals taken over, the WideReal environment set.
void startRun();

}  // namespace chronofix
