// --restore DIR: the games, the record files and the mark of one whole backup
// (store/backup.h) put back into the game directory as one update
// (transaction/update.h): each file staged beside its name as the backup
// holds it, all of them flushed, listed in the journal and renamed, or none.
// Everything that could refuse it is checked before anything is changed.
#pragma once

#include <string>
#include <vector>

#include "platform/backupfiles.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "store/gamedirectory.h"

namespace chronofix {

// A backup found fit to be restored: its directory, open, and its files in
// the order they are renamed (the games, then the record files, then the
// mark).
class RestorePlan {
  public:
    RestorePlan() = default;
    RestorePlan(const RestorePlan&) = delete;
    RestorePlan& operator=(const RestorePlan&) = delete;
    RestorePlan(RestorePlan&& other) noexcept;
    RestorePlan& operator=(RestorePlan&& other) noexcept;
    ~RestorePlan();

    std::string directory;  // as the sysop named it
    platform::Handle backup = platform::noHandle;
    std::vector<platform::KeptFile> files;
    int games = 0;
};

// Every refusal of a restore, made before anything is changed; each ends the
// run with one line naming what it is about:
//   backupNotRestorableExit: DIR is missing, a link or not the run's user's
//     own alone; it has no whole manifest (an incomplete backup); it was made
//     of another game directory; it lists a name that is no game, record file
//     or mark, or a symbolic link; a file it lists is missing or not what the
//     manifest gives (size, checksum, owner, group, mode, attributes); it
//     holds no game;
//   ownershipExit: a file's owner or group that this run could not give;
//   restoreRefusedExit: under a name it restores the game directory holds a
//     link, a directory or another odd file, or a file this run may not
//     replace; or it holds a game data or record file the backup does not.
RestorePlan checkRestore(const std::string& directory, const GameDirectory& games);

// The restore itself, after the sysop said yes: every file of `plan` staged,
// the barrier, the journal and the renames (store/transaction.h), under the
// run's `locks`. A file that changed since the check ends the run as its
// check would have, nothing changed. Gives the number of games put back.
int restoreBackup(const RestorePlan& plan, platform::DirectoryLocks& locks);

}  // namespace chronofix
