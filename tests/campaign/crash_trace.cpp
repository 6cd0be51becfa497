/*
 * Turns a run's effect on one directory into a list of operations by comparing snapshots. The
 * constructor takes the first snapshot and installs a hook; each hooked call that may change
 * something triggers a new look, whose differences from the previous one become creates, renames,
 * removals and contents. Inode numbers tell a moved file from a new one, and the trace uses its
 * own numbers in their place. Flushes are added from the call itself, after the look, so that they
 * cover the writes before them.
 */
#include "tests/campaign/crash_trace.h"

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <string_view>
#include <system_error>
#include <utility>

namespace chronofix::crash {

namespace fs = std::filesystem;
using platform::Call;

namespace {

struct Seen {
    ino_t inode = 0;
    std::string bytes;
};
using Snapshot = std::map<std::string, Seen>;

// A file that cannot be opened reads as empty.
std::string bytesOf(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every regular file of the directory; read with the standard library, so
// that looking does not pass through the seam it is called from.
Snapshot look(const fs::path& directory) {
    Snapshot seen;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(directory, error)) {
        struct stat info {};
        // lstat does not follow links, so a symbolic link is left out, not recorded as its target.
        // An entry that vanished since the listing is skipped too.
        if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        seen[entry.path().filename().string()] = {info.st_ino, bytesOf(entry.path())};
    }
    return seen;
}

// Calls that only look: the directory is the same after them.
bool onlyLooks(Call call) {
    // A call listed here gets no look, no flush and no label, so one that changes the directory
    // must stay out.
    return call == Call::openRead || call == Call::read || call == Call::access ||
           call == Call::resolve || call == Call::status || call == Call::clock ||
           call == Call::hold;
}

// Both sides of a directory comparison pass through this, so that a relative and an absolute path
// to one place compare equal. If resolving yields nothing, the path is used as given.
fs::path normalDirectory(const fs::path& path) {
    std::error_code error;
    fs::path absolute = fs::weakly_canonical(fs::absolute(path, error), error);
    return absolute.empty() ? path : absolute;
}

}  // namespace

FlushKind defaultFlushRule(Call call) {
    std::string_view name = platform::callName(call);
    if (name == "fsync" || name == "fdatasync") return FlushKind::file;
    if (name == "syncDirectory") return FlushKind::directory;
    if (name == "syncfs" || name == "syncFileSystem") return FlushKind::everything;
    return FlushKind::none;
}

const char* opKindName(OpKind kind) {
    switch (kind) {
        case OpKind::create:
            return "create";
        case OpKind::rename:
            return "rename";
        case OpKind::remove:
            return "remove";
        case OpKind::content:
            return "write";
        case OpKind::flushFile:
            return "flush file";
        case OpKind::flushDirectory:
            return "flush directory";
        case OpKind::flushAll:
            return "flush everything";
    }
    return "?";
}

// The hook holds a reference to this object, so it must live until the hook is removed.
struct TraceRecorder::State {
    fs::path directory;
    FlushRule rule;
    Snapshot last;
    std::map<ino_t, FileId> fileOf;  // the real inode numbers now in the directory
    FileId nextFile = 0;
    Trace trace;
    std::string lastCall = "start";

    void add(FileOp op) {
        op.call = lastCall;
        std::vector<FileOp>& ops = trace.ops;
        // Writing `ab` and then `abcd` leaves one operation with `abcd`, under the first call's
        // label. A flush between them prevents the merge, which keeps the flushed `ab` distinct.
        if (op.kind == OpKind::content && !ops.empty() && ops.back().kind == OpKind::content &&
            ops.back().file == op.file) {
            ops.back().bytes = std::move(op.bytes);
            return;
        }
        ops.push_back(std::move(op));
    }

    // Overwrites any older entry, so an inode number reused by a new file gets a fresh number.
    FileId newFile(ino_t inode) {
        fileOf[inode] = nextFile;
        return nextFile++;
    }

    // The name that held `inode` before and holds it no more: a rename's source.
    std::string leftName(const Snapshot& now, ino_t inode) const {
        for (const auto& [name, seen] : last) {
            // A name that now holds a different inode counts as left too: a temporary file may be
            // renamed and its name taken again before the next look.
            auto still = now.find(name);
            if (seen.inode == inode && (still == now.end() || still->second.inode != inode))
                return name;
        }
        return {};
    }

    static bool holds(const Snapshot& snapshot, ino_t inode) {
        for (const auto& entry : snapshot)
            if (entry.second.inode == inode) return true;
        return false;
    }

    // What changed since the last look, as operations.
    void catchUp() {
        // Example: `a` was inode 10 and `t` inode 11, and now only `a` exists, as 11. That gives
        // one rename from `t` to `a`; the replaced file gets no removal, since the rename already
        // takes its name.
        Snapshot now = look(directory);
        std::map<std::string, bool> renamedAway;
        for (const auto& [name, seen] : now) {
            auto before = last.find(name);
            if (before != last.end() && before->second.inode == seen.inode) {
                if (before->second.bytes != seen.bytes)
                    add({OpKind::content, {}, {}, fileOf[seen.inode], seen.bytes, {}});
                continue;
            }
            std::string from = leftName(now, seen.inode);
            if (!from.empty()) {
                renamedAway[from] = true;
                add({OpKind::rename, from, name, fileOf[seen.inode], {}, {}});
                // `last` still has the old name's bytes, so a file both moved and rewritten gives
                // a rename, then a content.
                if (last[from].bytes != seen.bytes)
                    add({OpKind::content, {}, {}, fileOf[seen.inode], seen.bytes, {}});
                continue;
            }
            FileId file = newFile(seen.inode);
            // A create always means an empty file, so bytes already there follow as their own
            // operation, with a crash point between the two.
            add({OpKind::create, name, {}, file, {}, {}});
            if (!seen.bytes.empty()) add({OpKind::content, {}, {}, file, seen.bytes, {}});
        }
        for (const auto& [name, seen] : last) {
            if (now.count(name) != 0 || renamedAway.count(name) != 0) continue;
            if (!holds(now, seen.inode))
                add({OpKind::remove, name, {}, fileOf[seen.inode], {}, {}});
        }
        // Replaced only now, because both loops compare against the old snapshot.
        last = std::move(now);
    }

    // A bare file name has no parent and is taken relative to the current directory.
    bool inDirectory(const fs::path& path) const {
        return normalDirectory(path.has_parent_path() ? path.parent_path() : fs::path(".")) ==
               directory;
    }

    void flush(Call call, const char* path) {
        switch (rule(call)) {
            case FlushKind::none:
                return;
            case FlushKind::everything:
                add({OpKind::flushAll, {}, {}, -1, {}, {}});
                return;
            case FlushKind::directory:
                if (path != nullptr && normalDirectory(path) == directory)
                    add({OpKind::flushDirectory, {}, {}, -1, {}, {}});
                return;
            case FlushKind::file:
                if (path == nullptr || !inDirectory(path)) return;
                // Looks the name up in the snapshot just taken; a file not in it gets no flush.
                auto seen = last.find(fs::path(path).filename().string());
                if (seen != last.end())
                    add({OpKind::flushFile, seen->first, {}, fileOf[seen->second.inode], {}, {}});
                return;
        }
    }

    // The look shows what earlier calls did, so it must come before lastCall changes, or their
    // operations would carry this call's name. The flush comes last, under the new label.
    void onCall(Call call, const char* path) {
        if (onlyLooks(call)) return;
        catchUp();
        lastCall = platform::callName(call);
        if (path != nullptr) lastCall += std::string(" ") + path;
        flush(call, path);
    }
};

TraceRecorder::TraceRecorder(const fs::path& directory, FlushRule rule)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.directory = normalDirectory(directory);
    s.rule = std::move(rule);
    s.last = look(s.directory);
    for (const auto& [name, seen] : s.last)
        s.trace.initial.push_back({name, s.newFile(seen.inode), seen.bytes});
    platform::setFaultHook([&s](Call call, const char* path) {
        s.onCall(call, path);
        return platform::Fault::none();
    });
}

TraceRecorder::~TraceRecorder() {
    platform::setFaultHook({});
}

// The last call has no later one to reveal its changes, so one more look is taken here. Call this
// once: the trace is moved out.
Trace TraceRecorder::finish() {
    platform::setFaultHook({});
    State& s = *state_;
    s.lastCall = "end of the run";
    s.catchUp();
    for (const auto& [name, seen] : s.last) s.trace.final[name] = seen.bytes;
    return std::move(s.trace);
}

}  // namespace chronofix::crash
