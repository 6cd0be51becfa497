// The run-time failure stop: every failed check, user break and normal end
// leaves the run through it. A stop unwinds to the top of the run as a
// RunEnd, and the end sequence runs there, once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "runtime/sourcelocation.h"
#include "runtime/textfile.h"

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
    // For a failure stop: what it was about, in words ("'VNT05.DAT': line 2:
    // ..."), written to standard error after the message; empty when the
    // stop concerns nothing that can be named.
    std::string about;
};

// Runs `step`; a failure stop that ends it without saying what it was about
// gets the words `explain(end)` gives. The stop itself, its number and its
// place, goes on to the top of the run as it was.
template <typename Step, typename Explain>
decltype(auto) explainFailure(Step&& step, Explain&& explain) {
    try {
        return step();
    } catch (RunEnd& end) {
        if (end.failed && end.about.empty()) end.about = explain(end);
        throw;
    }
}

// Both throw a RunEnd; nothing between the check and the top of the run
// catches it.
[[noreturn]] void failureStop(std::uint8_t number, Place place);
[[noreturn]] void endRun(std::uint16_t exitCode);
// A run refused with an exit code of its own: `line` (stops.h) is kept for
// standard error, written once the run has ended.
[[noreturn]] void refuseRun(const std::string& line, std::uint16_t exitCode);

// The check that ends a statement on `file`: the failure number pending
// there ends the run at the place of the call. It stays pending, for the
// words that explain the stop.
[[noreturn]] void stopWithPending(const TextFile& file, SourceLocation where);
inline void ioCheck(const TextFile& file, SourceLocation where = SourceLocation::current()) {
    if (file.failure != 0) [[unlikely]]
        stopWithPending(file, where);
}
// The way from a failing call to the stop: the call's failure number (0 for
// none) ends the run at the place of the call; it is pending in no file.
void stopOnFailure(int number, SourceLocation where = SourceLocation::current());
void stopOnFailure(const platform::SystemError& failure,
                   SourceLocation where = SourceLocation::current());
void rangeCheck(std::int32_t value, std::int32_t low, std::int32_t high,
                SourceLocation where = SourceLocation::current());

// The end sequence: the standard files closed (the rest of standard output
// shown), a pending rewrite abandoned, the terminal and the signals given
// back, the failure message written (and what it was about, on standard
// error). Returns the exit code. A break noticed while standard output is
// flushed makes the end a user break.
int finishRun(const RunEnd& end);

// Runs `body` to the end of the run (a body that returns ends normally, with
// 0), then the end sequence once, and ends the process with its exit code.
[[noreturn]] void runToEnd(const std::function<void()>& body);

// The run's own start-up, before the console: standard input and output open
// as text files, the signals taken over, the WideReal environment set.
void startRun();

}  // namespace chronofix
