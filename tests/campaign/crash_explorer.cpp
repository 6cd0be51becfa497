#include "tests/campaign/crash_explorer.h"

#include <cstdint>
#include <optional>
#include <set>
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
    bool changed() const { return before != after; }
};

std::map<std::string, Sides> sidesOf(const Trace& trace) {
    std::map<std::string, Sides> sides;
    for (const TracedFile& f : trace.initial) sides[f.name].before = f.bytes;
    for (const auto& [name, bytes] : trace.final) sides[name].after = bytes;
    return sides;
}

std::uint64_t fingerprint(const DiskState& state) {
    std::uint64_t h = 14695981039346656037ULL;
    auto mix = [&h](std::string_view bytes) {
        for (unsigned char c : bytes) h = (h ^ c) * 1099511628211ULL;
        h = (h ^ 0xFFU) * 1099511628211ULL;  // ends a field, so "ab","c" differs from "a","bc"
    };
    for (const auto& [name, bytes] : state) {
        mix(name);
        mix(bytes);
    }
    return h;
}

// Makes the directory hold `state`, given that it holds `now`: only what
// differs is written or removed, as most states differ from the one before in
// a file or two.
void materialise(const fs::path& directory, const DiskState& now, const DiskState& state) {
    for (const auto& entry : now)
        if (state.count(entry.first) == 0) fs::remove(directory / entry.first);
    for (const auto& [name, bytes] : state) {
        auto there = now.find(name);
        if (there == now.end() || there->second != bytes)
            testing::writeFile(directory / name, bytes);
    }
}

DiskState contentsOf(const fs::path& directory) {
    DiskState state;
    for (const auto& entry : fs::directory_iterator(directory))
        state[entry.path().filename().string()] = testing::readFile(entry.path());
    return state;
}

std::string describe(const DiskState& state, const std::map<std::string, Sides>& sides) {
    std::string text;
    for (const auto& [name, bytes] : state) {
        auto side = sides.find(name);
        std::string form = std::to_string(bytes.size()) + " bytes";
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

std::set<Verdict> judge(const DiskState& left, const std::map<std::string, Sides>& sides) {
    std::set<Verdict> verdicts;
    bool oldSeen = false;
    bool newSeen = false;
    for (const auto& [name, side] : sides) {
        auto at = left.find(name);
        std::optional<std::string> now;
        if (at != left.end()) now = at->second;
        bool isOld = now == side.before;
        bool isNew = now == side.after;
        if (!isOld && !isNew) verdicts.insert(Verdict::notWhole);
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
    return name.size() > 1 && name[0] == '.' && name.find(".chronofix-", 1) != std::string::npos;
}

void removeReplacementTemporaries(const fs::path& directory) {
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
    for (const auto& [verdict, n] : byVerdict)
        text += std::string("; ") + verdictName(verdict) + ": " + std::to_string(n);
    return text;
}

Exploration explore(const Trace& trace, const Recovery& recovery, const Bounds& bounds) {
    const std::map<std::string, Sides> sides = sidesOf(trace);
    testing::ScratchDirectory scratch("chronofix-crash");
    Exploration result;
    std::unordered_set<std::uint64_t> seen;
    std::set<Verdict> shown;
    DiskState now;  // what the scratch directory holds
    result.crashPoints =
        forEachCrashState(trace, bounds, [&](const CrashPoint& point, const DiskState& state) {
            ++result.statesVisited;
            if (!seen.insert(fingerprint(state)).second) return;
            ++result.statesExplored;
            materialise(scratch.path(), now, state);
            std::set<Verdict> verdicts;
            try {
                testing::InDirectory inside(scratch.path());
                recovery(scratch.path());
            } catch (...) {
                verdicts.insert(Verdict::recoveryStopped);
            }
            DiskState left = contentsOf(scratch.path());
            now = left;
            verdicts.merge(judge(left, sides));
            if (verdicts.empty()) return;
            ++result.statesFailing;
            for (Verdict v : verdicts) {
                ++result.byVerdict[v];
                if (!shown.insert(v).second) continue;
                result.examples.push_back({v, point.index, describeOp(point.lastDone),
                                           describe(state, sides), describe(left, sides)});
            }
        });
    return result;
}

}  // namespace chronofix::crash
