#include "bench/whole_job/syscall_count.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace chronofix::bench {

std::string findStrace() {
    const char* path = std::getenv("PATH");
    std::stringstream directories(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string directory; std::getline(directories, directory, ':');) {
        std::string candidate = (directory.empty() ? "." : directory) + "/strace";
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return "";
}

std::vector<std::string> underStrace(const std::string& strace, const std::string& summaryFile,
                                     const std::string& program) {
    return {strace, "-f", "-c", "-o", summaryFile, program};
}

// A row is "% time, seconds, usecs/call, calls, [errors,] name": the calls
// are the fourth field, the name the last; the errors column is left empty
// when no call failed.
SyscallCounts readStraceSummary(const std::string& summaryFile) {
    SyscallCounts counts;
    std::ifstream in(summaryFile);
    for (std::string row; std::getline(in, row);) {
        std::istringstream fields(row);
        std::vector<std::string> field;
        for (std::string f; fields >> f;) field.push_back(f);
        if (field.size() < 5 || field.size() > 6) continue;
        if (field[0] == "%" || field[0].front() == '-') continue;
        char* end = nullptr;
        long calls = std::strtol(field[3].c_str(), &end, 10);
        if (end == field[3].c_str() || *end != '\0') continue;
        counts[field.back()] = calls;
    }
    return counts;
}

}  // namespace chronofix::bench
