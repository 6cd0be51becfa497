// The benchmark's report on standard output: medians of the timed runs, the
// ratio of the wall times, and the system calls per game.
#pragma once

#include <filesystem>
#include <vector>

#include "bench/whole_job/measured_run.h"
#include "bench/whole_job/scripted_run.h"
#include "bench/whole_job/syscall_count.h"

namespace chronofix::bench {

// runs[i] are the timed runs of subjects[i], counts[i] its system calls
// (counts is empty when strace was not there). subjects[0] is measured
// against subjects[1].
void printReport(const std::vector<Subject>& subjects,
                 const std::vector<std::vector<RunFigures>>& runs,
                 const std::vector<SyscallCounts>& counts, const std::filesystem::path& directory);

}  // namespace chronofix::bench
