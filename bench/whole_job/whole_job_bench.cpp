// The whole job on 255 games: chronofix runs its analysis and update pass in a
// pseudo-terminal, the answers typed through it, against the reference program
// that does the same file work with plain system calls. It reports, from one
// run of this program, the median wall time, CPU time and peak memory of a few
// repetitions of each, their ratio, and the system calls per game counted by
// strace. It measures and reports; it asserts nothing.
//
//   whole_job_bench [--repetitions N] [--directory DIR]
//
// The games are made up in DIR (default: the current directory), in a
// scratch folder that is removed at the end; DIR should be on the disk the
// games would live on, since most of the time is the flushing to disk.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/whole_job/game_directory.h"
#include "bench/whole_job/measured_run.h"
#include "bench/whole_job/report.h"
#include "bench/whole_job/scripted_run.h"
#include "bench/whole_job/syscall_count.h"

namespace chronofix::bench {
namespace {

namespace fs = std::filesystem;

struct Options {
    int repetitions = 5;
    fs::path directory;
};

bool parseOptions(int argc, char** argv, Options& options) {
    options.directory = fs::current_path();
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (i + 1 >= argc) return false;
        if (option == "--repetitions") {
            options.repetitions = std::atoi(argv[++i]);
            if (options.repetitions < 1) return false;
        } else if (option == "--directory") {
            options.directory = argv[++i];
        } else {
            return false;
        }
    }
    return true;
}

// The measuring step inside the pseudo-terminal: runs the program and leaves
// its figures in a file; its exit code is the program's.
int measureMode(int argc, char** argv) {
    if (argc < 4) return 125;
    RunFigures figures = measureChild(argv + 3);
    if (!writeFigures(argv[2], figures)) return 125;
    return figures.exitCode < 0 ? 125 : figures.exitCode;
}

// Alternates the two so that a slow spell of the machine falls on both.
bool timeBoth(const std::vector<Subject>& subjects, const fs::path& work, int repetitions,
              std::vector<std::vector<RunFigures>>& runs) {
    runs.assign(subjects.size(), {});
    for (int r = 0; r < repetitions; ++r) {
        for (std::size_t s = 0; s < subjects.size(); ++s) {
            RunFigures figures;
            if (!timedRun(subjects[s], work, figures)) return false;
            runs[s].push_back(figures);
        }
    }
    return true;
}

bool countBoth(const std::vector<Subject>& subjects, const fs::path& work,
               std::vector<SyscallCounts>& counts) {
    std::string strace = findStrace();
    if (strace.empty()) return true;
    for (const Subject& subject : subjects) {
        SyscallCounts c;
        if (!countedRun(subject, work, strace, c)) return false;
        counts.push_back(c);
    }
    return true;
}

int runBenchmark(const Options& options) {
    fs::path work = options.directory / ("whole_job_bench." + std::to_string(::getpid()));
    std::vector<Subject> subjects = {
        {"chronofix", CHRONOFIX_BINARY, true},
        {"reference", WHOLE_JOB_REFERENCE_BINARY, false},
    };
    std::vector<std::vector<RunFigures>> runs;
    std::vector<SyscallCounts> counts;
    bool done =
        timeBoth(subjects, work, options.repetitions, runs) && countBoth(subjects, work, counts);
    std::error_code ignored;
    fs::remove_all(work, ignored);
    if (!done) return 1;
    printReport(subjects, runs, counts, options.directory);
    return 0;
}

}  // namespace
}  // namespace chronofix::bench

int main(int argc, char** argv) {
    using namespace chronofix::bench;
    if (argc > 1 && std::strcmp(argv[1], "--measure") == 0) return measureMode(argc, argv);
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s [--repetitions N] [--directory DIR]\n", argv[0]);
        return 2;
    }
    return runBenchmark(options);
}
