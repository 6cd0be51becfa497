// System calls of one run, counted by strace: the summary that `strace -f -c`
// writes when the traced program ends, read back by name.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace chronofix::bench {

// Calls by system call name; "total" holds the sum.
using SyscallCounts = std::map<std::string, long>;

// The strace program on PATH, or "" when there is none.
std::string findStrace();

// argv that runs `program` under strace, the summary going to `summaryFile`.
std::vector<std::string> underStrace(const std::string& strace, const std::string& summaryFile,
                                     const std::string& program);

// Reads a summary file; an empty result when it holds no summary table.
SyscallCounts readStraceSummary(const std::string& summaryFile);

}  // namespace chronofix::bench
