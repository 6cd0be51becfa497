// One run of a program on a fresh game directory inside a pseudo-terminal,
// with the dialogue answered as a sysop would type it, and the directory
// checked afterwards so that no figure comes from a run that went wrong.
#pragma once

#include <filesystem>
#include <string>

#include "bench/whole_job/measured_run.h"
#include "bench/whole_job/syscall_count.h"

namespace chronofix::bench {

// Every daynum is moved by this many days.
constexpr int shiftDays = 3;

struct Subject {
    std::string name;
    std::string program;
    bool dialogue;  // true: it asks the questions and shifts the daynums
};

// A run measured from the fork to the end of the wait. False, with the reason
// on standard error, when the run or the directory it left was not as it
// should be. `work` is a scratch folder of the benchmark's own.
bool timedRun(const Subject& subject, const std::filesystem::path& work, RunFigures& figures);

// A run under strace, for its system call counts.
bool countedRun(const Subject& subject, const std::filesystem::path& work,
                const std::string& strace, SyscallCounts& counts);

}  // namespace chronofix::bench
