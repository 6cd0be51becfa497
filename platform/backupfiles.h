// The file work of a backup made before a run changes anything: a directory
// of the sysop's choosing that receives each file under its own name, as a
// second name of the same file where the two directories share a file
// system, or as a copy that keeps what a second name keeps (bytes and holes,
// owner, group, mode, times, the access control list and every other
// extended attribute) where they do not; and the manifest, the file that
// says the backup is whole, written last.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/regular.h"

namespace chronofix::platform {

// A file as the backup holds it: what a restore checks it by.
struct KeptFile {
    std::string name;
    bool link = false;
    std::string target;  // a link's
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;  // Checksum (FNV-1a) of every byte, holes as zeros
    OwnerId owner = 0;
    OwnerId group = 0;
    std::uint32_t mode = 0;  // the whole st_mode
    std::int64_t modifiedSeconds = 0;
    std::int64_t modifiedNanoseconds = 0;
    // Its extended attributes (the access control list among them): how many,
    // and the Checksum of each name and value in the order of their names.
    std::uint32_t attributes = 0;
    std::uint64_t attributesSum = 0;
    friend bool operator==(const KeptFile&, const KeptFile&) = default;
};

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
// found it) under `name` in the backup directory, flushed; never replaces
// anything there. `kept` describes the file the backup holds. On a failure
// after the file was made, `kept.name` is set all the same: the caller
// removes that file with the backup (discardBackup); on one before, it is
// empty, and whatever is under the name is not the backup's. keepCopy and
// keepLink below say so the same way.
SystemError keepRegular(const FoundFile& found, Handle backup, const std::string& name,
                        KeptFile& kept);

// The same always as a copy: for a file that must keep one name (the mark,
// which a run replaces only while it has no other).
SystemError keepCopy(const FoundFile& found, Handle backup, const std::string& name,
                     KeptFile& kept);

// Keeps the symbolic link `name` of the current directory as a link of the
// same target under the same name.
SystemError keepLink(const std::string& name, Handle backup, KeptFile& kept);

// The manifest in the making: made empty and exclusive before the first file
// is kept, so that a backup cut short by a kill is known as one by it.
SystemError startManifest(Handle backup, const std::string& name, Handle& manifest);
// Writes `text` into it, flushes and closes it, renames it to `whole` and
// flushes the directory: from here on the backup is whole.
SystemError finishManifest(Handle backup, Handle manifest, const std::string& name,
                           const std::string& whole, const std::string& text);

// The manifest `name` of the directory `path`: `present` false when there is
// none (or no regular file under the name); at most `bound` bytes.
SystemError readManifest(const std::string& path, const std::string& name, std::size_t bound,
                         std::string& text, bool& present);

// ---- Reading a backup back (a restore) ----

// The file `name` of the backup directory, opened for reading without
// following a link or waiting on a device: `found` gets its handle, owner,
// group, mode and identity (its directory stays the caller's). A name that
// is no regular file is Refusal::notRegular.
SystemError openKept(Handle backup, const std::string& name, FoundFile& found);

// What the open file `handle` holds, as a manifest describes a kept file
// (bytes summed hole for hole, owner, group, mode, time, attributes), under
// `name`.
SystemError describeOpen(Handle handle, const std::string& name, KeptFile& kept);

// The bytes of `from` (`size` of them) written into `to` at the same places,
// so that holes stay holes; `to` gets the size last. `sum` adds every byte.
SystemError copyBytes(Handle from, Handle to, std::uint64_t size, const std::string& name,
                      Checksum& sum);

// The modification time of the open file `handle` set (its access time too).
SystemError setModified(Handle handle, const std::string& name, std::int64_t seconds,
                        std::int64_t nanoseconds);

// Whether a file as `kept` describes it and one as `now` does are the same
// to a restore: name aside, every byte, owner, group, mode and attribute
// (the time is set after the check, and a second name changes no time).
bool sameKeptFile(const KeptFile& kept, const KeptFile& now);

// Removes the names `kept` from the backup directory (one already gone is
// no failure), closes it, and removes the directory too when `made` (it was
// made by this run, at `path`): a backup that failed half-way leaves
// nothing behind. Gives the first file it could not remove, with why.
LeftFile discardBackup(Handle backup, const std::vector<std::string>& kept, const std::string& path,
                       bool made);

// Removes a whole backup at `path`: `manifest` first (from then on it is no
// whole backup, whatever stops the rest), then `names`, then the directory.
SystemError removeBackup(const std::string& path, const std::string& manifest,
                         const std::vector<std::string>& names);

}  // namespace chronofix::platform
