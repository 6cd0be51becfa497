/*
 * Turns the raw figures of the benchmark's runs into two printed tables: times and memory, then
 * system calls. Each table column is reduced or looked up separately, and the subjects, their runs
 * and their counts are matched by position alone. The first two subjects are compared with each
 * other, so both must be there with at least one run each. Nothing is kept between calls;
 * everything goes straight to standard output.
 */
#include "bench/whole_job/report.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>

#include "bench/whole_job/game_directory.h"

namespace chronofix::bench {

namespace {

// Takes its own copy, since sorting reorders it. An even count averages the middle pair, so 4, 1,
// 3, 2 gives 2.5. There must be at least one value.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    std::size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double medianOf(const std::vector<RunFigures>& runs,
                const std::function<double(const RunFigures&)>& field) {
    std::vector<double> values;
    for (const RunFigures& run : runs) values.push_back(field(run));
    return median(values);
}

// Each median is taken on its own, so the four values need not come from the same run.
struct Medians {
    double wall, user, system, peak;
};

Medians mediansOf(const std::vector<RunFigures>& runs) {
    return {medianOf(runs, [](const RunFigures& r) { return r.wallMs; }),
            medianOf(runs, [](const RunFigures& r) { return r.userMs; }),
            medianOf(runs, [](const RunFigures& r) { return r.systemMs; }),
            medianOf(runs, [](const RunFigures& r) { return static_cast<double>(r.peakKb); })};
}

int recordFiles() {
    int n = 0;
    for (int number = 1; number <= gameCount; ++number) n += hasRecordFile(number) ? 1 : 0;
    return n;
}

void printTimes(const std::vector<Subject>& subjects,
                const std::vector<std::vector<RunFigures>>& runs) {
    std::printf("%-12s %10s %10s %10s %10s   %s\n", "", "wall ms", "user ms", "sys ms", "peak KB",
                "wall ms of each run");
    for (std::size_t s = 0; s < subjects.size(); ++s) {
        Medians m = mediansOf(runs[s]);
        std::printf("%-12s %10.1f %10.1f %10.1f %10.0f  ", subjects[s].name.c_str(), m.wall, m.user,
                    m.system, m.peak);
        for (const RunFigures& run : runs[s]) std::printf(" %.1f", run.wallMs);
        std::printf("\n");
    }
    // First subject over second: a wall ratio of 0.50 means the first took half the time.
    Medians utility = mediansOf(runs[0]);
    Medians reference = mediansOf(runs[1]);
    std::printf(
        "\n%s / %s: wall time %.2f (target: 0.50 or less on a disk, 1.50 or less in memory), "
        "peak memory %.2f\n",
        subjects[0].name.c_str(), subjects[1].name.c_str(), utility.wall / reference.wall,
        utility.peak / reference.peak);
}

// A call that only one of the programs made is missing from the other's map and counts as 0.
long countOf(const SyscallCounts& counts, const std::string& name) {
    auto it = counts.find(name);
    return it == counts.end() ? 0 : it->second;
}

// Every system call either of them made, the most frequent of the first first.
std::vector<std::string> callNames(const std::vector<SyscallCounts>& counts) {
    // The set merges names both programs used and puts them in alphabetical order. The sum is left
    // out because it gets a row of its own.
    std::set<std::string> names;
    for (const SyscallCounts& c : counts)
        for (const auto& [name, calls] : c)
            if (name != "total") names.insert(name);
    std::vector<std::string> ordered(names.begin(), names.end());
    // Being stable, the sort keeps ties alphabetical; calls the first subject never made count 0
    // and come last.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const std::string& a, const std::string& b) {
                         return countOf(counts[0], a) > countOf(counts[0], b);
                     });
    return ordered;
}

// The label is also the lookup key, so it must match the name in the map exactly.
void printCountRow(const std::string& label, const std::vector<SyscallCounts>& counts) {
    std::printf("  %-22s", label.c_str());
    for (const SyscallCounts& c : counts) {
        long calls = countOf(c, label);
        // Start-up calls are spread over the games too: 510 calls show as 2.00 per game.
        std::printf(" %9ld %8.2f", calls, static_cast<double>(calls) / gameCount);
    }
    std::printf("\n");
}

void printCounts(const std::vector<Subject>& subjects, const std::vector<SyscallCounts>& counts) {
    // Returning here also keeps callNames from reading counts[0] of an empty vector.
    if (counts.empty()) {
        std::printf("\nSystem calls: not counted, strace is not installed.\n");
        return;
    }
    std::printf("\nSystem calls of one run each (strace -f -c), whole run and per game:\n");
    std::printf("  %-22s", "");
    // Width 18 spans the two columns below: 9, a space and 8.
    for (const Subject& subject : subjects) std::printf(" %18s", subject.name.c_str());
    std::printf("\n  %-22s", "");
    for (std::size_t s = 0; s < subjects.size(); ++s) std::printf(" %9s %8s", "calls", "per game");
    std::printf("\n");
    printCountRow("total", counts);
    for (const std::string& name : callNames(counts)) printCountRow(name, counts);
}

}  // namespace

void printReport(const std::vector<Subject>& subjects,
                 const std::vector<std::vector<RunFigures>>& runs,
                 const std::vector<SyscallCounts>& counts, const std::filesystem::path& directory) {
    std::printf("Whole job on %d games (%d record files) in %s, shift of %d days;\n", gameCount,
                recordFiles(), directory.c_str(), shiftDays);
    std::printf("median of %zu runs each, measured from fork to wait4 (ru_maxrss for memory)\n\n",
                runs[0].size());
    printTimes(subjects, runs);
    printCounts(subjects, counts);
}

}  // namespace chronofix::bench
