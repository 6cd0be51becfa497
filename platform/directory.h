// Directories: a name cut into its directory and its own name, the names a
// directory holds, the working directory, and the lock of a directory a run
// writes in.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/regular.h"

namespace chronofix::platform {

// ==== Names cut at their last slash =============================================================
// Names cut at their last slash: the directory that holds a file, and the
// file's own name in it.
struct PathParts {
    std::string directory;  // "" when the name has no slash, "/" for a file in the root
    std::string base;       // what follows the last slash: the whole name when it has none
};

PathParts splitPath(const std::string& name);

// ==== The names in a directory ==================================================================
// The names in a directory, read once. The game files are found by name in
// that list, since the host's file names tell upper from lower case and the
// game's do not.
// Fills `names` with every name in `directory` except "." and "..", in the
// order the system gives them, or leaves it empty and reports the failure.
// Each step (the open, every entry read, the close) is one Call::listDirectory
// through the fault seam. A directory that is missing, or a name that is no
// directory, fails with the path-not-found errno of a missing directory.
SystemError listDirectory(const std::string& directory, std::vector<std::string>& names);
// The same, and for each name whether the listing itself said it was a
// regular file (a file system that tells no types says so of none).
SystemError listDirectory(const std::string& directory, std::vector<std::string>& names,
                          std::vector<bool>& regular);

// ==== The working directory =====================================================================
// The working directory of the process.
// Makes `path` the working directory. Returns 0, or the errno of the failure
// (ENOENT: it does not exist, ENOTDIR: it is no directory, EACCES: it may not
// be entered, ...).
int changeDirectory(const std::string& path);

// The working directory's absolute name, for a summary; "." when the
// system cannot tell it.
std::string workingDirectory();

// The absolute name of the directory `directory` is open on, for a line to
// the sysop; "" when the system cannot tell it.
std::string pathOfDirectory(Handle directory);

// A short English text for an errno that changeDirectory returned, for the
// message to the user.
std::string directoryErrorText(int err);

// ==== The lock of a directory ===================================================================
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

// Every directory a run writes in, each locked once, for as long as the run
// holds the value: the game directory (its lock kept to the end of the
// process) and the directories its games' links lead to. An open file
// description's lock conflicts with another description's in the same
// process too, so whatever locks a directory during the run (the update's
// staging, a recovery's renames) asks here, and a directory already held is
// no second lock.
class DirectoryLocks {
  public:
    // The game directory, first.
    SystemError lockGameDirectory(bool& heldElsewhere);
    // `directory` (a handle; `path` names it for the seam and the lines).
    SystemError lock(Handle directory, const std::string& path, bool& heldElsewhere);

  private:
    SystemError held(Handle directory, bool& already, FileIdentity& identity);
    std::vector<std::pair<FileIdentity, DirectoryLock>> locks_;
    std::vector<FileIdentity> gameDirectory_;
};

}  // namespace chronofix::platform
