// The crash-state explorer: every state a crash could leave at every point of
// a recorded run (crash_states.h) is made real in a scratch directory, the
// next run's recovery is run there, and what it leaves is checked:
//   - whole: every file the run touched holds its bytes from before the run
//     or its bytes from after it (or is absent where it was absent then);
//   - one side: the files the run changed are all as before or all as after;
//   - clean: no name is there that was not there before or after the run;
//   - the recovery itself came to an end (no failure stop, no exception).
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "tests/campaign/crash_states.h"
#include "tests/campaign/crash_trace.h"

namespace chronofix::crash {

// What the next run does first, in the game directory (also made the current
// directory while it runs). A failure stop or an exception counts against it.
using Recovery = std::function<void(const std::filesystem::path& directory)>;

// A replacement's temporary file: "." + a file's name + ".chronofix-" + more.
bool isReplacementTemporary(const std::string& name);
// The least a next run could do today: remove every replacement temporary.
void removeReplacementTemporaries(const std::filesystem::path& directory);

enum class Verdict { notWhole, mixed, stray, recoveryStopped };
const char* verdictName(Verdict verdict);

struct Finding {
    Verdict verdict = Verdict::mixed;
    std::size_t point = 0;
    std::string lastDone;  // the operation before the crash
    std::string before;    // the state the crash left, name by name
    std::string after;     // what the recovery left
};

struct Exploration {
    std::size_t crashPoints = 0;
    long statesVisited = 0;   // with the repeats the enumeration makes
    long statesExplored = 0;  // distinct, each made real and checked
    long statesFailing = 0;
    std::map<Verdict, long> byVerdict;  // a state may fail in more than one way
    std::vector<Finding> examples;      // the first state of each kind of failure

    long count(Verdict v) const {
        auto at = byVerdict.find(v);
        return at == byVerdict.end() ? 0 : at->second;
    }
    std::string summary() const;
};

Exploration explore(const Trace& trace, const Recovery& recovery, const Bounds& bounds = {});

}  // namespace chronofix::crash
