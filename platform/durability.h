// Making written data and names durable: the flushes the replacements and
// their journal are built from, each one call through the seam with
// the name it is about (the crash tests tell the flushes apart by it).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/workers.h"

namespace chronofix::platform {

// Starts the writeback of every byte of the file without waiting for it; a
// file system that cannot is no failure (the flush that must follow covers
// it).
SystemError startWriteback(Handle file, const std::string& path);
// Waits until the file's data, and what reading it back needs, is on the
// disk.
SystemError flushData(Handle file, const std::string& path);
// A full fsync of every file (its data and every attribute: a mode set after
// the writes needs it), side by side on `workers`, each file's writeback
// started first on this thread while they may use threads. Each flush is
// announced to the seam from this thread, in the order given, and then made
// on a worker; it waits for all of them. Nothing more is started once one of
// them failed on this thread. The failure is that of the first file in that order that
// failed, and `failedAt` its index.
struct FileToFlush {
    Handle file = noHandle;
    std::string path;
};
SystemError flushEveryFile(const std::vector<FileToFlush>& files, Workers& workers,
                           std::size_t& failedAt);
// Makes every create, rename and remove in `directory` (a handle, or
// currentDirectory) durable. A file system that cannot flush a directory is
// no failure.
SystemError flushDirectory(Handle directory, const std::string& path);

}  // namespace chronofix::platform
