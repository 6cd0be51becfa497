// The lock of a directory that a run writes in: one run at a time there.
//
// The lock is an open file description's write lock (fcntl F_OFD_SETLK) on a
// lock file in the directory, ".chronofix-lock". A write lock needs a handle
// open for writing, and the lock file can be opened for writing only by the
// classes (owner, group, others) that may write the directory: a user who may
// only read the directory cannot hold the lock and block every run (a flock
// on the directory itself could be taken through a handle opened for
// reading). The file is made without following a link, with the directory's
// owner and group (as far as the run may give them) and read and write
// permission for exactly the classes whose bits allow writing the directory,
// so a root run and a run by the games' owner can each take it. A lock file
// that is not a regular file of one name is refused: root must never change
// the mode of a file someone linked there.
//
// Locks are taken without waiting: a run that meets a held lock ends at once,
// so two runs never wait on each other, whatever the order they lock in. The
// lock goes with the handle, however the run ends.
#pragma once

#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/regular.h"

namespace chronofix::platform {

inline constexpr const char* lockFileName = ".chronofix-lock";

// An odd thing under the lock file's name: a link, a directory, a file of
// more than one name.
inline constexpr int oddLockFile = EEXIST;

class DirectoryLock {
  public:
    DirectoryLock() = default;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;
    DirectoryLock(DirectoryLock&& other) noexcept;
    DirectoryLock& operator=(DirectoryLock&& other) noexcept;
    ~DirectoryLock();

    // Takes the lock of `directory` (a handle, or currentDirectory; `path`
    // names it for the seam). `heldElsewhere` is true when another run holds
    // it (the failure is then EWOULDBLOCK); an odd lock file gives
    // oddLockFile.
    SystemError take(Handle directory, const std::string& path, bool& heldElsewhere);
    bool held() const { return file_ != noHandle; }
    // Lets go of the handle without closing it: the lock then lasts until
    // the process ends.
    void keepUntilTheEnd() { file_ = noHandle; }

  private:
    Handle file_ = noHandle;
};

// The game directory's lock, for the whole run.
SystemError lockCurrentDirectory(bool& heldElsewhere);

}  // namespace chronofix::platform
