// Regular files found by name with their symbolic links followed by hand, so
// that the file that was read is known by the directory that holds it and
// its own name there, and can be replaced later without the name being
// resolved again. Only regular files are found: a directory, a device, a
// pipe or a socket under the name is refused before anything opens it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"

namespace chronofix::platform {

// The directory a name without a slash is looked up in (POSIX: AT_FDCWD). The
// current directory cannot be swapped under a running process, so it is as
// good a handle on the game directory as an opened one.
constexpr Handle currentDirectory = -100;

// FNV-1a, 64 bits: tells a file that lost or changed bytes in a crash from
// the one written. It is no proof against anyone: the trust rules are.
class Checksum {
  public:
    void add(const void* bytes, std::size_t count);
    // As add of `count` zero bytes, without reading them: a hole of a sparse
    // file is summed in a few steps, whatever its length.
    void addZeros(std::uint64_t count);
    std::uint64_t value() const { return value_; }

  private:
    std::uint64_t value_ = 14695981039346656037ULL;
};

// What tells that a game is still the file the update read: its bytes. A
// game the door rewrote, or a backup put back with other bytes, differs;
// a copy of the very bytes read is the same game to the update.
struct Original {
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    friend bool operator==(const Original&, const Original&) = default;
};

struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Owns its handles: the file and the directory are closed when it goes, or
// earlier by release.
struct FoundFile {
    FoundFile() = default;
    FoundFile(const FoundFile&) = delete;
    FoundFile& operator=(const FoundFile&) = delete;
    FoundFile(FoundFile&& other) noexcept;
    FoundFile& operator=(FoundFile&& other) noexcept;
    ~FoundFile();
    // Closes the file (when open) and the directory (when one was opened)
    // now; the file's close is reported, the directory's is not (it only was
    // looked in).
    SystemError release();
    // Where it is and its status, with no handle of its own: the file is not
    // open in it, and a directory a link led into is let go of (`base` then
    // empty, as leaveDirectory leaves it).
    FoundFile withoutHandles() const;

    Handle directory = currentDirectory;  // holds the file
    std::string base;                     // the file's own name in that directory
    std::string name;                     // the name it was asked for, for the seam
    FileIdentity identity;
    std::uint32_t mode = 0;  // the whole st_mode
    OwnerId owner = 0;
    OwnerId group = 0;
    std::uint64_t links = 0;  // the names the file has (st_nlink): more than 1, hard links
    Handle file = noHandle;   // open for reading, after openRegular
    // Its size and modification time when openRegular opened it: the version
    // a rewrite must find unchanged before its rename.
    std::int64_t openedSize = 0;
    std::int64_t openedSeconds = 0;
    std::int64_t openedNanoseconds = 0;
    // Why this run may not write the file, as askAccess found (none: it may,
    // or it was not asked).
    SystemError unwritable;
    // What was read through `file` from its start, in order (noteRead): a
    // game read whole needs no second reading for the update's journal. The
    // checksum is kept only with `tally` (the update pass's reading); the
    // size always, as the place of the next read.
    Original read;
    Checksum readSum;
    bool tally = false;
    void noteRead(const void* bytes, std::size_t count);
};

// Finds the regular file `name` stands for, following at most a few
// symbolic links. A run as root follows a link only when root or the owner
// of the file at its end owns it (a user who may write the game directory
// must not point a root run at a file of someone else); others are refused
// with Refusal::untrustedLink. Nothing is opened but the directories on the
// way; `found.file` stays noHandle.
SystemError findRegular(const std::string& name, FoundFile& found);

// findRegular, then the file opened for reading (never following a link of
// its own, never waiting on a device) and its status confirmed to be the one
// found.
SystemError openRegular(const std::string& name, FoundFile& found);

// A name the directory's listing gave, in the current directory: opened for
// reading at once (never following a link, never waiting on a device) and
// its status taken from the open file, which stays open in `found.file`. A
// name that cannot be opened that way (a link, a file this run may not
// read) is found as findRegular finds it, with no file open; one that is no
// regular file is Refusal::notRegular.
SystemError openListed(const std::string& name, FoundFile& found);

// The file `at` (as findRegular found it) opened for reading again, by the
// directory and base found, its name not resolved again and a link put
// under the base not followed: `opened` is that very file, or the failure.
// No file under the base is ENOENT; another one there, or one that is no
// regular file any more, Refusal::replaced.
SystemError openFound(const FoundFile& at, FoundFile& opened);

// A file read through `found.file` made ready to be read again from its
// start through the same handle: its status taken anew (a mode, owner or
// group changed since is what a rewrite keeps; the size and time are the
// version it is read in) and the tally of what was read emptied. `gone` is
// set when the file has no name left (it was removed since); a file that is
// no regular file any more is Refusal::replaced.
SystemError readAgain(FoundFile& found, bool& gone);

// Lets go of the directory a link led `found` into (nothing for a file of
// the current directory): a table of many such files must not hold a handle
// for each. `base` is then empty, and openFound finds the file by its name
// again, through its links, and takes it only while it is the file found.
void leaveDirectory(FoundFile& found);

// Whether this run may read the file found, as the system judges it for
// the run's user and groups (access control lists too), and into
// `found.unwritable` whether it may write it; nothing is opened. One call
// where both are allowed. Gives why it may not read it.
SystemError askAccess(FoundFile& found);

// A record file is deleted and never read, so a symbolic link under its name
// is the record file itself, whatever it names: it is looked at without being
// followed (`isLink` then set, `found` left empty) and removed as a link. Any
// other name is found as findRegular finds it.
SystemError findRecordFile(const std::string& name, FoundFile& found, bool& isLink);

// Deletes the directory entry `name` itself: a symbolic link is removed, never
// the file it names. Only the directory's permissions decide.
SystemError removeLink(const std::string& name);

// The identity and status of an open handle.
SystemError identityOf(Handle handle, FileIdentity& identity, std::uint32_t& mode);

}  // namespace chronofix::platform
