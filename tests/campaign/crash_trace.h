// The file-system calls of a whole run in one game directory, recorded
// through the platform's fault seam as a list of operations on files: what a
// crash at any point between them could undo.
//
// The recorder does not guess what a call did from its arguments. Before
// every call that can change something it looks at the directory itself
// (every name, its inode number and its bytes) and compares that with what it
// saw before the previous such call, so creates, renames (with both names),
// removals and new file contents are seen whatever path the call carried, a
// write on a bare handle too. Only the flushes are taken from the call kind
// and its path, since a flush changes nothing that can be seen.
#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/seam.h"

namespace chronofix::crash {

// The trace's own number for a file (an inode), never given twice, so that a
// reused inode number of the real file system cannot join two files.
using FileId = int;

enum class OpKind {
    create,          // `name` now names the new empty file `file`
    rename,          // `name` moved to `to`, replacing what `to` named
    remove,          // `name` no longer names `file`
    content,         // `file` now holds `bytes` (consecutive writes to one file: one step)
    flushFile,       // `file`'s bytes are on the disk
    flushDirectory,  // every create, rename and remove so far is on the disk
    flushAll,        // both, for every file (a flush of the whole file system)
};

struct FileOp {
    OpKind kind = OpKind::content;
    std::string name;
    std::string to;
    FileId file = -1;
    std::string bytes;
    std::string call;  // the seam call it came from, for the reports
};

struct TracedFile {
    std::string name;
    FileId file = -1;
    std::string bytes;
};

struct Trace {
    std::vector<TracedFile> initial;  // all on the disk when the recording began
    std::vector<FileOp> ops;
    std::map<std::string, std::string> final;  // name to bytes when the run was over
};

// What a call means for durability. A flush of a file with no path (a bare
// handle) names no file the recorder knows, so it makes nothing durable: a
// writer that wants its flushes to count passes the path to the seam.
enum class FlushKind { none, file, directory, everything };
using FlushRule = std::function<FlushKind(platform::Call call)>;
// fsync and fdatasync flush a file, syncDirectory the directory, syncfs
// everything; a range sync only starts the writeback, so it flushes nothing.
// Known by their seam names, so new kinds of call are taken as they come.
FlushKind defaultFlushRule(platform::Call call);

class TraceRecorder {
  public:
    // Starts recording at once: takes the directory as it is as durable and
    // installs the seam hook, which it removes again when it goes.
    explicit TraceRecorder(const std::filesystem::path& directory,
                           FlushRule rule = defaultFlushRule);
    ~TraceRecorder();
    TraceRecorder(const TraceRecorder&) = delete;
    TraceRecorder& operator=(const TraceRecorder&) = delete;

    // Removes the hook, takes in the last changes and gives the trace.
    Trace finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

const char* opKindName(OpKind kind);

}  // namespace chronofix::crash
