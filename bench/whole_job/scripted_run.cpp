#include "bench/whole_job/scripted_run.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "bench/whole_job/game_directory.h"
#include "tests/harness/pty_session.h"

namespace chronofix::bench {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The directory a finished run leaves: every game rewritten (by chronofix
// with the shift, by the reference as it was), no record file, nothing else
// but chronofix's lock file, which stays.
bool directoryAsExpected(const Subject& subject, const fs::path& games) {
    int shift = subject.dialogue ? shiftDays : 0;
    std::size_t entries = 0;
    for (const auto& entry : fs::directory_iterator(games))
        entries += entry.path().filename() == ".chronofix-lock" ? 0 : 1;
    bool whole = entries == static_cast<std::size_t>(gameCount);
    for (int number = 1; whole && number <= gameCount; ++number) {
        whole = readAll(games / dataFileName(number)) == gameText(number, shift);
    }
    if (!whole)
        std::fprintf(stderr, "%s left the games otherwise than expected\n", subject.name.c_str());
    return whole;
}

// Runs `argv` on a fresh copy of the games; with the dialogue, the three
// answers are typed as soon as the analysis starts (the keyboard keeps keys
// typed ahead), so no wait on this side falls into the measured time.
bool scriptedRun(const Subject& subject, const fs::path& work, std::vector<std::string> argv) {
    fs::path games = work / "games";
    if (!writeGameDirectory(games)) return false;
    harness::PtyOptions options;
    options.argv = std::move(argv);
    options.workingDirectory = games;
    harness::PtySession session(options);
    if (subject.dialogue) {
        if (!session.waitForText("Analyzing games...", 10s)) {
            std::fprintf(stderr, "%s did not start its analysis\n", subject.name.c_str());
            return false;
        }
        session.send("y" + std::to_string(shiftDays) + "\rY");
    }
    harness::PtyExit exit = session.waitForExit(300s);
    bool finished = exit.ended && exit.code == 0 &&
                    (!subject.dialogue ||
                     session.screenText().find("Modifications done.") != std::string::npos);
    if (!finished) {
        std::fprintf(stderr, "%s did not finish its run (exit code %d, signal %d):\n%s\n",
                     subject.name.c_str(), exit.code, exit.signal, session.screenText().c_str());
        return false;
    }
    return directoryAsExpected(subject, games);
}

std::string self() {
    return fs::read_symlink("/proc/self/exe").string();
}

}  // namespace

bool timedRun(const Subject& subject, const fs::path& work, RunFigures& figures) {
    std::string figuresFile = (work / "figures").string();
    if (!scriptedRun(subject, work, {self(), "--measure", figuresFile, subject.program}))
        return false;
    if (readFigures(figuresFile, figures)) return true;
    std::fprintf(stderr, "no figures from the run of %s\n", subject.name.c_str());
    return false;
}

bool countedRun(const Subject& subject, const fs::path& work, const std::string& strace,
                SyscallCounts& counts) {
    std::string summaryFile = (work / "strace-summary").string();
    if (!scriptedRun(subject, work, underStrace(strace, summaryFile, subject.program)))
        return false;
    counts = readStraceSummary(summaryFile);
    if (!counts.empty()) return true;
    std::fprintf(stderr, "no strace summary from the run of %s\n", subject.name.c_str());
    return false;
}

}  // namespace chronofix::bench
