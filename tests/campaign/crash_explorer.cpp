/*
 * Replays the disk states a crash could leave behind and checks that a recovery brings each one
 * back to a whole result. explore() derives the old and new content of each file from the trace,
 * then has forEachCrashState hand it one state at a time. A state whose fingerprint is new is laid
 * out in a scratch directory, the recovery runs there, and the directory is read back and judged.
 * The Workbench carries its knowledge of the directory from one state to the next, so hold() and
 * look() must alternate around each recovery.
 */
#include "tests/campaign/crash_explorer.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string_view>
#include <system_error>
#include <unordered_set>

#include "tests/support/file_bytes.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::crash {

namespace fs = std::filesystem;

namespace {

// The two sides a file may be on; nullopt: no such file on that side.
struct Sides {
    std::optional<std::string> before;
    std::optional<std::string> after;
    // A missing file and an empty one differ here, so a file created or deleted by the run counts
    // as changed.
    bool changed() const { return before != after; }
};

// A name found in only one of the two lists keeps nullopt on the other side.
std::map<std::string, Sides> sidesOf(const Trace& trace) {
    std::map<std::string, Sides> sides;
    for (const TracedFile& f : trace.initial) sides[f.name].before = f.bytes;
    for (const auto& [name, bytes] : trace.final) sides[name].after = bytes;
    return sides;
}

std::uint64_t fingerprint(const DiskState& state) {
    std::uint64_t h = 0;
    std::hash<std::string_view> hash;
    for (const auto& [name, bytes] : state) {
        h = (h ^ hash(name)) * 1099511628211ULL;
        h = (h ^ hash(bytes)) * 1099511628211ULL;
    }
    return h;
}

// The states are made real, not crashed, so any file system will do: one in
// memory when there is one, as the explorer writes some ten thousand states.
class StateDirectory {
  public:
    StateDirectory() {
        std::string pattern = "/dev/shm/chronofix-crash-XXXXXX";
        // mkdtemp writes the name it chose over the X's, so pattern holds the real path once the
        // call succeeds.
        if (::mkdtemp(pattern.data()) != nullptr) {
            path_ = pattern;
        } else {
            fallback_.emplace("chronofix-crash");
            path_ = fallback_->path();
        }
    }
    ~StateDirectory() {
        std::error_code ignored;
        // The error code keeps a failed removal from throwing out of the destructor.
        if (!fallback_) fs::remove_all(path_, ignored);
    }
    // A copy would remove the same directory a second time, perhaps while the other is still using
    // it.
    StateDirectory(const StateDirectory&) = delete;
    StateDirectory& operator=(const StateDirectory&) = delete;
    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
    std::optional<testing::ScratchDirectory> fallback_;
};

// The scratch directory of the states, which knows what it holds: most
// states differ from the one before in a file or two, and a recovery leaves
// most files as they were, so only what differs is written, and only a file
// whose inode, size or time of change is new is read back.
class Workbench {
  public:
    explicit Workbench(const fs::path& directory) : directory_(directory) {}

    void hold(const DiskState& state) {
        // now_ must match the real directory here: a file the recovery made is removed only
        // because look() has listed it since.
        for (const auto& entry : now_)
            if (state.count(entry.first) == 0) fs::remove(directory_ / entry.first);
        for (const auto& [name, bytes] : state) {
            auto there = now_.find(name);
            if (there != now_.end() && there->second == bytes) continue;
            testing::writeFile(directory_ / name, bytes);
            // Taken after the write, so that look() can recognise a file the recovery left alone.
            struct stat info {};
            if (::lstat((directory_ / name).c_str(), &info) == 0)
                known_[info.st_ino] = {info, bytes};
        }
        now_ = state;
    }

    // What the directory holds now, after the recovery.
    const DiskState& look() {
        now_.clear();
        for (const auto& entry : fs::directory_iterator(directory_)) {
            std::string name = entry.path().filename().string();
            struct stat info {};
            if (::lstat(entry.path().c_str(), &info) != 0) continue;
            // Looked up by inode, not by name: a file the recovery merely renamed keeps its inode,
            // size and modification time, so its bytes are known under the new name too.
            auto at = known_.find(info.st_ino);
            if (at != known_.end() && same(at->second.info, info)) {
                now_[name] = at->second.bytes;
                continue;
            }
            now_[name] = testing::readFile(entry.path());
            // Replaces what was known of this inode, which may have belonged to a file since
            // deleted.
            known_[info.st_ino] = {info, now_[name]};
        }
        return now_;
    }

  private:
    struct Known {
        struct stat info;
        std::string bytes;
    };
    // The inode is already matched as the key of known_; the device is compared because inode
    // numbers are unique only within one.
    static bool same(const struct stat& a, const struct stat& b) {
        return a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
               a.st_mtim.tv_nsec == b.st_mtim.tv_nsec && a.st_dev == b.st_dev;
    }

    fs::path directory_;
    DiskState now_;
    std::map<ino_t, Known> known_;
};

std::string describe(const DiskState& state, const std::map<std::string, Sides>& sides) {
    std::string text;
    for (const auto& [name, bytes] : state) {
        auto side = sides.find(name);
        std::string form = std::to_string(bytes.size()) + " bytes";
        // The sides of a changed file differ, so at most one of these forms applies; with neither,
        // the size stays as the description.
        if (side != sides.end() && side->second.changed()) {
            if (side->second.before == bytes) form = "old";
            if (side->second.after == bytes) form = "new";
        } else if (side != sides.end() && side->second.after == bytes) {
            form = "unchanged";
        }
        text += (text.empty() ? "" : ", ") + name + " " + form;
    }
    return text.empty() ? "nothing" : text;
}

// An empty result means the state passed. With A and B both changed by the run, A new and B old
// gives mixed, while both old or both new gives nothing.
std::set<Verdict> judge(const DiskState& left, const std::map<std::string, Sides>& sides) {
    std::set<Verdict> verdicts;
    bool oldSeen = false;
    bool newSeen = false;
    // Goes through the expected names rather than those found, so that a lost file is noticed: its
    // absence is right only if one side lacks it too.
    for (const auto& [name, side] : sides) {
        auto at = left.find(name);
        std::optional<std::string> now;
        if (at != left.end()) now = at->second;
        bool isOld = now == side.before;
        bool isNew = now == side.after;
        if (!isOld && !isNew) verdicts.insert(Verdict::notWhole);
        // An unchanged file is old and new at once and would make every state look mixed.
        if (!side.changed()) continue;
        oldSeen = oldSeen || isOld;
        newSeen = newSeen || isNew;
    }
    if (oldSeen && newSeen) verdicts.insert(Verdict::mixed);
    for (const auto& entry : left)
        if (sides.count(entry.first) == 0) verdicts.insert(Verdict::stray);
    return verdicts;
}

std::string describeOp(const FileOp* op) {
    if (op == nullptr) return "nothing yet";
    std::string text = opKindName(op->kind);
    if (!op->name.empty()) text += " " + op->name;
    if (!op->to.empty()) text += " to " + op->to;
    return text + " (" + op->call + ")";
}

}  // namespace

bool isReplacementTemporary(const std::string& name) {
    // The search starts at 1, so some name must stand between the leading dot and the marker:
    // ".VNT01.DAT.chronofix-7" matches, ".chronofix-lock" does not.
    return name.size() > 1 && name[0] == '.' && name.find(".chronofix-", 1) != std::string::npos;
}

void removeReplacementTemporaries(const fs::path& directory) {
    // Collected first, because removing entries during the iteration leaves it unspecified what
    // the iterator still shows.
    std::vector<fs::path> temporaries;
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (isReplacementTemporary(entry.path().filename().string()))
            temporaries.push_back(entry.path());
    }
    for (const fs::path& path : temporaries) fs::remove(path);
}

const char* verdictName(Verdict verdict) {
    switch (verdict) {
        case Verdict::notWhole:
            return "not whole";
        case Verdict::mixed:
            return "mixed old and new";
        case Verdict::stray:
            return "stray file";
        case Verdict::recoveryStopped:
            return "recovery stopped";
    }
    return "?";
}

std::string Exploration::summary() const {
    std::string text = std::to_string(crashPoints) + " crash points, " +
                       std::to_string(statesExplored) + " distinct states explored (" +
                       std::to_string(statesVisited) + " visited), " +
                       std::to_string(statesFailing) + " failing";
    // These counts can add up to more than the failing states, as one state may earn several
    // verdicts.
    for (const auto& [verdict, n] : byVerdict)
        text += std::string("; ") + verdictName(verdict) + ": " + std::to_string(n);
    return text;
}

Exploration explore(const Trace& trace, const Recovery& recovery, const Bounds& bounds) {
    const std::map<std::string, Sides> sides = sidesOf(trace);
    StateDirectory scratch;
    Exploration result;
    std::unordered_set<std::uint64_t> seen;
    std::set<Verdict> shown;
    Workbench bench(scratch.path());
    result.crashPoints =
        forEachCrashState(trace, bounds, [&](const CrashPoint& point, const DiskState& state) {
            ++result.statesVisited;
            // Different crash points often leave the same files; a repeat counts as visited but is
            // not recovered again.
            if (!seen.insert(fingerprint(state)).second) return;
            ++result.statesExplored;
            bench.hold(state);
            std::set<Verdict> verdicts;
            try {
                testing::InDirectory inside(scratch.path());
                recovery(scratch.path());
            } catch (...) {
                // A recovery that throws is a finding, not the end of the exploration, and what it
                // left is still judged below.
                verdicts.insert(Verdict::recoveryStopped);
            }
            const DiskState& left = bench.look();
            verdicts.merge(judge(left, sides));
            if (verdicts.empty()) return;
            ++result.statesFailing;
            for (Verdict v : verdicts) {
                ++result.byVerdict[v];
                // Only the first state to show a verdict is kept as its example; later ones just
                // raise the count.
                if (!shown.insert(v).second) continue;
                result.examples.push_back({v, point.index, describeOp(point.lastDone),
                                           describe(state, sides), describe(left, sides)});
            }
        });
    return result;
}

}  // namespace chronofix::crash
