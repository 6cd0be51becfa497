/*
 * Replays a recorded trace on a model disk and, before the first operation and after each one,
 * hands the visitor the directories that a crash there could leave. The model keeps what the run
 * sees beside what is durable, and each operation moves it one step. States come from two nested
 * choices: which unflushed directory operations survived, then which bytes each file named by the
 * result holds. The trace must stay in place meanwhile, since the model and the crash points keep
 * pointers into its operations.
 */
#include "tests/campaign/crash_states.h"

#include <algorithm>
#include <set>
#include <vector>

namespace chronofix::crash {

namespace {

// The disk as the run has it so far, and what of it is durable.
struct Disk {
    std::map<std::string, FileId> names;    // as the run sees them
    std::map<std::string, FileId> durable;  // as of the last directory flush
    std::vector<const FileOp*> unflushed;   // directory operations since
    std::map<FileId, std::string> written;
    std::map<FileId, std::string> flushed;  // absent: never flushed, nothing durable
};

void apply(Disk& disk, const FileOp& op) {
    switch (op.kind) {
        case OpKind::create:
            disk.names[op.name] = op.file;
            // No flushed entry is made here, so until content arrives both views of the file are
            // empty and it has a single possible content.
            disk.written[op.file].clear();
            disk.unflushed.push_back(&op);
            return;
        case OpKind::rename:
            disk.names.erase(op.name);
            disk.names[op.to] = op.file;
            disk.unflushed.push_back(&op);
            return;
        case OpKind::remove:
            disk.names.erase(op.name);
            disk.unflushed.push_back(&op);
            return;
        case OpKind::content:
            disk.written[op.file] = op.bytes;
            return;
        case OpKind::flushFile:
            // Copies the bytes as they are now; later writes change `written` alone. The name is
            // not covered: a created and flushed file can still vanish when its create is lost.
            disk.flushed[op.file] = disk.written[op.file];
            return;
        case OpKind::flushAll:
            disk.flushed = disk.written;
            [[fallthrough]];
        case OpKind::flushDirectory:
            // With the names durable and the queue empty, the next point has one directory
            // variant, the empty mask.
            disk.durable = disk.names;
            disk.unflushed.clear();
            return;
    }
}

// The durable names with the kept operations applied in their order. An
// operation whose file is not where it expects still takes effect on the
// names it sets: a kept rename whose create was lost still names the file.
std::map<std::string, FileId> namesAfter(const Disk& disk, const std::vector<bool>& kept) {
    std::map<std::string, FileId> names = disk.durable;
    for (std::size_t i = 0; i < disk.unflushed.size(); ++i) {
        if (!kept[i]) continue;
        const FileOp& op = *disk.unflushed[i];
        if (op.kind == OpKind::create) names[op.name] = op.file;
        if (op.kind == OpKind::rename) {
            auto from = names.find(op.name);
            // The old name may hold another file when earlier operations were lost. Say `t`
            // durably names file 1, its removal and the create of a new `t` as file 2 are lost,
            // and the rename of file 2 from `t` to `a` is kept: `t` must go on naming file 1.
            if (from != names.end() && from->second == op.file) names.erase(from);
            names[op.to] = op.file;
        }
        if (op.kind == OpKind::remove) {
            auto at = names.find(op.name);
            if (at != names.end() && at->second == op.file) names.erase(at);
        }
    }
    return names;
}

using Mask = std::vector<bool>;

// The subsets of `count` unflushed operations to try, keeping none and
// keeping all among them.
std::vector<Mask> directoryVariants(std::size_t count, int everySubsetUpTo) {
    std::vector<Mask> variants;
    if (count <= static_cast<std::size_t>(everySubsetUpTo)) {
        // Bit i of the counter says whether operation i is kept, so two operations give four
        // masks. The limit must stay below the bit width of unsigned long for the shift to be
        // defined.
        for (unsigned long bits = 0; bits < (1UL << count); ++bits) {
            Mask mask(count);
            for (std::size_t i = 0; i < count; ++i) mask[i] = ((bits >> i) & 1U) != 0;
            variants.push_back(mask);
        }
        return variants;
    }
    std::set<Mask> seen;
    // The same mask turns up by several routes: flipping operation k of the prefix of length k
    // gives the next prefix. The set drops repeats, the vector keeps the order of first offer.
    auto offer = [&](const Mask& mask) {
        if (seen.insert(mask).second) variants.push_back(mask);
    };
    offer(Mask(count, false));
    for (std::size_t k = 0; k <= count; ++k) {
        Mask prefix(count, false);
        std::fill(prefix.begin(), prefix.begin() + static_cast<long>(k), true);
        // One flip covers both kinds of variant. With three operations and the prefix 100,
        // flipping the first gives 000 (one lost), the others 110 and 101 (a later one kept).
        for (std::size_t j = 0; j < count; ++j) {
            Mask varied = prefix;
            varied[j] = !varied[j];
            offer(varied);
        }
        if (k < count) offer(prefix);
    }
    offer(Mask(count, true));
    return variants;
}

// The choices for a file's bytes: flushed, written, cut, empty. A file with
// nothing unflushed has one.
std::vector<std::string> contentChoices(const Disk& disk, FileId file) {
    auto w = disk.written.find(file);
    std::string written = w == disk.written.end() ? std::string() : w->second;
    auto f = disk.flushed.find(file);
    std::string flushed = f == disk.flushed.end() ? std::string() : f->second;
    if (written == flushed) return {written};
    // Appended data is cut within the new part: flushed `abcd` and written `abcdefgh` give
    // `abcdef`. Otherwise the cut is half of the new bytes: `abcd` rewritten as `xy1234` gives
    // `xy1`.
    std::string cut =
        written.starts_with(flushed)
            ? flushed + written.substr(flushed.size(), (written.size() - flushed.size()) / 2)
            : written.substr(0, written.size() / 2);
    return {flushed, written, cut, std::string()};
}

// These are positions in the list that contentChoices returns, and choiceKinds is its length when
// the two contents differ; change them together.
constexpr int flushedChoice = 0;
constexpr int writtenChoice = 1;
constexpr int choiceKinds = 4;

using Assignment = std::vector<int>;  // a choice for each unflushed file

std::vector<Assignment> contentVariants(std::size_t files, long everyContentUpTo,
                                        bool uniformOnly) {
    long product = 1;
    // Stops as soon as the limit is passed, so that many files cannot overflow the product.
    for (std::size_t i = 0; i < files && product <= everyContentUpTo; ++i) product *= choiceKinds;
    std::vector<Assignment> variants;
    if (!uniformOnly && product <= everyContentUpTo) {
        for (long n = 0; n < product; ++n) {
            Assignment a(files);
            // Reads n as a number in base 4, one digit for each file, the first file lowest: with
            // two files, n = 6 gives the first choice 2 (cut) and the second choice 1 (written).
            long rest = n;
            for (std::size_t i = 0; i < files; ++i, rest /= choiceKinds)
                a[i] = static_cast<int>(rest % choiceKinds);
            variants.push_back(a);
        }
        return variants;
    }
    for (int c = 0; c < choiceKinds; ++c) variants.push_back(Assignment(files, c));
    if (uniformOnly) return variants;
    // With four files and a limit of 64, the 256 combinations give way to 4 uniform assignments
    // and 4 * 4 * 2 = 32 of these, some of them repeats.
    for (std::size_t i = 0; i < files; ++i) {
        for (int c = 0; c < choiceKinds; ++c) {
            for (int others : {writtenChoice, flushedChoice}) {
                Assignment a(files, others);
                a[i] = c;
                variants.push_back(a);
            }
        }
    }
    return variants;
}

struct Visitor {
    const Bounds& bounds;
    const std::function<void(const CrashPoint&, const DiskState&)>& visit;

    void statesAt(const CrashPoint& point, const Disk& disk) const {
        std::vector<Mask> masks = directoryVariants(disk.unflushed.size(), bounds.everySubsetUpTo);
        long widest = 1;
        // Counts files that no longer have a name too, since a variant that loses the removal can
        // bring them back.
        for (const auto& entry : disk.written) {
            if (widest > bounds.everyContentUpTo) break;
            if (contentChoices(disk, entry.first).size() > 1) widest *= choiceKinds;
        }
        // With the default bounds, 10 operations give 1024 masks: one unflushed file makes 4096
        // states, which still fits, and two make 16384, which is crowded.
        bool crowded = static_cast<long>(masks.size()) * widest > bounds.statesPerPoint;
        for (const Mask& mask : masks) {
            bool extreme = std::all_of(mask.begin(), mask.end(), [](bool k) { return k; }) ||
                           std::none_of(mask.begin(), mask.end(), [](bool k) { return k; });
            statesFor(point, disk, namesAfter(disk, mask), crowded && !extreme);
        }
    }

    void statesFor(const CrashPoint& point, const Disk& disk,
                   const std::map<std::string, FileId>& names, bool uniformOnly) const {
        std::map<FileId, std::vector<std::string>> choices;
        std::vector<FileId> unflushed;
        for (const auto& entry : names) {
            // Lost operations can leave one file under two names: with `a` to `b` lost and `b` to
            // `c` kept, both `a` and `c` name it. Choosing by file, not by name, gives both the
            // same bytes.
            auto [at, fresh] = choices.emplace(entry.second, contentChoices(disk, entry.second));
            if (fresh && at->second.size() > 1) unflushed.push_back(entry.second);
        }
        for (const Assignment& a :
             contentVariants(unflushed.size(), bounds.everyContentUpTo, uniformOnly)) {
            std::map<FileId, int> pick;
            for (std::size_t i = 0; i < unflushed.size(); ++i) pick[unflushed[i]] = a[i];
            DiskState state;
            for (const auto& [name, file] : names) {
                auto chosen = pick.find(file);
                // A file without a pick has only one possible content, at position 0.
                state[name] = choices[file][chosen == pick.end() ? 0 : chosen->second];
            }
            visit(point, state);
        }
    }
};

}  // namespace

std::size_t forEachCrashState(
    const Trace& trace, const Bounds& bounds,
    const std::function<void(const CrashPoint& point, const DiskState& state)>& visit) {
    Disk disk;
    for (const TracedFile& f : trace.initial) {
        disk.names[f.name] = f.file;
        disk.written[f.file] = f.bytes;
        disk.flushed[f.file] = f.bytes;
    }
    disk.durable = disk.names;
    Visitor visitor{bounds, visit};
    // The states are visited before operation i is applied, so point i has exactly i operations
    // done. The extra round past the last operation is the crash after the run; an empty trace
    // still has one point.
    for (std::size_t i = 0; i <= trace.ops.size(); ++i) {
        CrashPoint point{i, i == 0 ? nullptr : &trace.ops[i - 1], disk.unflushed.size()};
        visitor.statesAt(point, disk);
        if (i < trace.ops.size()) apply(disk, trace.ops[i]);
    }
    return trace.ops.size() + 1;
}

}  // namespace chronofix::crash
