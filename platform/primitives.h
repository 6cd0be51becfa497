// The primitives the update transaction is made of, each one call through
// the fault seam on a file named by its directory (a handle, or
// currentDirectory) and its own name: a look-up that never follows a link,
// an exclusive create, an open for reading that neither follows a link nor
// waits, a rename and a removal beside the file, and the few calls on an
// open file the staging needs. What they find is told in neutral terms
// (FileStatus), so that the rules built on them name no system's types.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/regular.h"

namespace chronofix::platform {

// What a look-up finds under a name.
struct FileStatus {
    enum class Kind : std::uint8_t { regular, directory, link, other };
    Kind kind = Kind::other;
    FileIdentity identity;
    std::uint32_t permissions = 0;  // the permission bits, setuid, setgid and sticky included
    OwnerId owner = 0;
    OwnerId group = 0;
    std::uint64_t links = 0;
    std::int64_t size = 0;
    // The last modification, to the nanosecond.
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    bool regular() const { return kind == Kind::regular; }
};

// A name looked up in `directory`, never through a link (a link is told as
// one). ENOENT when nothing is there.
SystemError lookUpAt(Handle directory, const std::string& name, FileStatus& status);
// The status of an open file; `path` names it for the seam.
SystemError statusOf(Handle handle, const std::string& path, FileStatus& status);

// A new file made for writing only, failing with EEXIST when anything is
// under the name (a link included, which is never followed); `permissions`
// as the umask leaves them.
SystemError createExclusiveAt(Handle directory, const std::string& name, std::uint32_t permissions,
                              Handle& handle);
// Opened for reading: never through a link (ELOOP), never waiting on a pipe
// or a device.
SystemError openReadingAt(Handle directory, const std::string& name, Handle& handle);
// `from` renamed over `to`, both in `directory`.
SystemError renameAt(Handle directory, const std::string& from, const std::string& to);
// `from` renamed to `to` only while nothing is under `to` (a link included):
// EEXIST, nothing renamed, when something is. In one call where the file
// system can; elsewhere a look right before the rename.
SystemError renameIfAbsentAt(Handle directory, const std::string& from, const std::string& to);
// The name removed from `directory` (a link itself, never what it names).
SystemError removeAt(Handle directory, const std::string& name);

// Closes `handle`; `path` names it for the seam.
SystemError closeNamed(Handle handle, const std::string& path);
// Another handle on what `handle` is open on.
SystemError duplicateHandle(Handle handle, const std::string& path, Handle& copy);
// `count` random bytes from the system.
SystemError randomBytes(void* bytes, std::size_t count, const std::string& path);
// Up to `count` bytes at `offset`; `got` is 0 at the end.
SystemError readAt(Handle handle, const std::string& path, void* bytes, std::size_t count,
                   std::uint64_t offset, std::size_t& got);
SystemError setOwner(Handle handle, const std::string& path, OwnerId owner, OwnerId group);
SystemError setPermissions(Handle handle, const std::string& path, std::uint32_t permissions);

// What a file made in the current directory gets before anyone gives it
// anything: the group it is made with, and whether the directory hands it an
// access control list of its own (a default one). Asked without the seam, as
// a file system's type is: a directory that cannot be asked is taken for one
// that hands a new file a list of its own.
struct NewFileDefaults {
    OwnerId group = 0;
    bool defaultAcl = true;
};
NewFileDefaults newFileDefaultsOfCurrentDirectory();

}  // namespace chronofix::platform
