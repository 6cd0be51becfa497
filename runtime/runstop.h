// The run-time failure stop: the single end sequence through which every
// failed check, user break and normal end leaves the run.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/sourcelocation.h"

namespace chronofix {

// The place of a check, shown as SSSS:OOOO: the segment names the source file
// (a CRC-16 of its path from the top of the tree, tools/where.sh maps it
// back), the offset is the line of the check's call.
struct Place {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};
Place placeOf(const SourceLocation& where);
// The segment of a source file, named from the top of the tree or by a path
// that passes through it.
std::uint16_t segmentOf(std::string_view sourcePath);

[[noreturn]] void failureStop(std::uint8_t number, Place place);
[[noreturn]] void endRun(std::uint16_t exitCode);

void ioCheck(SourceLocation where = SourceLocation::current());
void rangeCheck(std::int32_t value, std::int32_t low, std::int32_t high,
                SourceLocation where = SourceLocation::current());

// The run's own start-up, before the console: standard input and output open
// as text files, the signals taken over, the WideReal environment set.
void startRun();

}  // namespace chronofix
