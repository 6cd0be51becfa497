// The file work of a backup made before a run changes anything: a directory
// of the sysop's choosing that receives each file under its own name, as a
// second name of the same file where the two directories share a file
// system, or as a copy with the owner, group, mode and times of the original
// where they do not.
#pragma once

#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/regular.h"

namespace chronofix::platform {

// Opens the directory `path`, making it with mode 0700 when it is missing
// (only its last part: a missing parent is a failure). `made` tells which.
// With `lookOnly`, a missing directory is left missing (`directory` stays
// noHandle). The directory is never reached through a symbolic link, and
// one the run did not make must be its user's own, writable by no one else:
// another user who may write into it could swap a kept file for his own
// before the sysop copies it back. `untrusted` is set when it is not.
SystemError openBackupDirectory(const std::string& path, bool lookOnly, Handle& directory,
                                bool& made, bool& untrusted);

// True when anything at all (a link included) stands under `name` in it.
SystemError backupHolds(Handle directory, const std::string& name, bool& holds);

// Keeps the regular file `found` (its directory and own name, as findRegular
// found it) under `name` in the backup directory; never replaces anything
// there.
SystemError keepRegular(const FoundFile& found, Handle backup, const std::string& name);

// Keeps the symbolic link `name` of the current directory as a link of the
// same target under the same name.
SystemError keepLink(const std::string& name, Handle backup);

// Flushes the backup directory, so that its names are on the disk before the
// run deletes or replaces anything.
SystemError syncBackup(Handle backup);

// Removes the names `kept` from the backup directory, closes it, and removes
// the directory too when `made` (it was made by this run, at `path`): a
// backup that failed half-way leaves nothing behind.
void discardBackup(Handle backup, const std::vector<std::string>& kept, const std::string& path,
                   bool made);

}  // namespace chronofix::platform
