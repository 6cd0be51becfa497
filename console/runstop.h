// The run-time failure stop: the single end sequence through which every
// failed check, user break and normal end leaves the run.
#pragma once

#include <cstdint>
#include <source_location>

namespace chronofix {

// The place of a check, shown as SSSS:OOOO: the segment names the source file
// (a fixed table in place.cpp), the offset is the line of the check's call.
struct Place {
    std::uint16_t segment = 0;
    std::uint16_t offset = 0;
};
Place placeOf(const std::source_location& where);

[[noreturn]] void failureStop(std::uint8_t number, Place place);
[[noreturn]] void endRun(std::uint16_t exitCode);

void ioCheck(std::source_location where = std::source_location::current());
void rangeCheck(std::int32_t value, std::int32_t low, std::int32_t high,
                std::source_location where = std::source_location::current());

// The run's own start-up, before the console: standard input and output open
// as text files, the signals taken over, the WideReal environment set.
void startRun();

}  // namespace chronofix
