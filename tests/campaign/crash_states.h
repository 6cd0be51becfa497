// Every on-disk state that a crash (a power cut, a kill of the machine) could
// leave at each point of a trace, under this model of the disk:
//
//   - Directory: the names as of the last directory flush are on the disk.
//     Each create, rename and remove made since may be on the disk or lost,
//     each on its own, in any subset (the ones kept are applied in their own
//     order): a file system may write back its directory blocks in any order.
//   - File data: the bytes as of a file's last completed flush are on the
//     disk. A file with writes since then holds either those flushed bytes,
//     or all of its written bytes, or a cut (the flushed bytes plus the first
//     half of what followed, or the first half of the file when it was
//     rewritten from the start), or nothing at all. A file never flushed has
//     no flushed bytes: it may be empty.
//   - A flush of the whole file system makes everything durable.
//
// A crash point lies between two operations of the trace; there is one
// before the first and one after the last (the run is over, but what it left
// unflushed can still be lost). Consecutive writes to one file are one step:
// a crash between them leaves a shorter file, which the cut stands for.
//
// Bounds, where the combinations explode:
//   - with at most `everySubsetUpTo` unflushed directory operations, every
//     subset; with more, every prefix, every prefix with one of its
//     operations lost and every prefix with one later operation kept;
//   - file contents: every combination while there are at most
//     `everyContentUpTo`; beyond that the same choice for every unflushed
//     file, and each file's every choice with the others all written or all
//     flushed;
//   - when one point would still give more than `statesPerPoint`, only the
//     directory variants with no loss and with every loss take every content
//     combination, the others only the same choice for every file.
#pragma once

#include <cstddef>
#include <functional>
#include <map>
#include <string>

#include "tests/campaign/crash_trace.h"

namespace chronofix::crash {

struct Bounds {
    int everySubsetUpTo = 10;
    long everyContentUpTo = 64;
    long statesPerPoint = 4096;
};

// A directory after a crash: name to bytes.
using DiskState = std::map<std::string, std::string>;

struct CrashPoint {
    std::size_t index = 0;             // operations done before the crash
    const FileOp* lastDone = nullptr;  // the operation just before it, if any
    std::size_t unflushedDirectoryOps = 0;
};

// Calls `visit` for every state at every point, the same state perhaps more
// than once. Gives the number of crash points.
std::size_t forEachCrashState(
    const Trace& trace, const Bounds& bounds,
    const std::function<void(const CrashPoint& point, const DiskState& state)>& visit);

}  // namespace chronofix::crash
