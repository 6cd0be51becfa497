// One program run measured from outside: wall time from the fork to the end of
// the wait, and the child's own CPU time and peak resident memory from wait4.
#pragma once

#include <string>

namespace chronofix::bench {

struct RunFigures {
    double wallMs = 0;
    double userMs = 0;
    double systemMs = 0;
    long peakKb = 0;    // ru_maxrss of the child
    int exitCode = -1;  // -1 when the child did not exit by itself
};

// Forks, runs argv[0] with its arguments (searched on PATH) and waits for it.
RunFigures measureChild(char* const argv[]);

// The figures travel from the measuring process to the benchmark through a
// small text file.
bool writeFigures(const std::string& path, const RunFigures& figures);
bool readFigures(const std::string& path, RunFigures& figures);

}  // namespace chronofix::bench
