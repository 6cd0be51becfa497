// The backup of --backup DIR (and of each run under --backups ROOT), made
// before a run deletes or replaces anything: every record file the run will
// delete, every game file it may replace and the mark kept in DIR under its
// own name, byte for byte and hole for hole, with its owner, group, mode,
// times, access control list and other extended attributes; then the
// manifest (store/manifest.h), written last, that makes it whole. A break or
// a failure before that removes what the run made of it; a kill leaves a
// backup without a manifest, which no run takes for whole.
#pragma once

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/files.h"
#include "runtime/stops.h"
#include "store/gamedirectory.h"

namespace chronofix {

// Keeps the files in `directory` (a relative name from the game directory),
// made with mode 0700 when missing. A name already there, a backup already
// there (whole or cut short), or a directory that is not the run's user's
// own and writable by him alone (or a link), ends the run with
// backupTakenExit (an earlier backup is never overwritten) before anything
// is kept; any other failure ends it with its failure number, what was kept
// by this run removed again. Either way the game directory is untouched.
// `updateFinished` tells that the run finished an earlier run's update
// first (a failure then says so).
void keepBackup(const std::string& directory, const GameDirectory& games, bool updateFinished);

// The refusals of keepBackup alone, made before the run changes anything
// (the backup itself follows the recovery of an unfinished update, so that
// it keeps a whole set of games); nothing is made or kept.
void checkBackup(const std::string& directory, const GameDirectory& games);

// The backup itself, into the open directory `backup` at `path`, which the
// run made itself when `made` (a failure or a break then removes it too);
// `when` is the date the manifest gives. Closes `backup`.
// Tells on standard error, with the run's other notes, a file of a backup
// that could not be removed (nothing when `left` holds no failure).
void tellLeft(const platform::LeftFile& left);

void keepBackupInto(const std::string& path, platform::Handle backup, bool made,
                    const GameDirectory& games, const std::string& when, bool updateFinished);

// "YYYY-MM-DD hh:mm:ss", as the manifest gives it.
std::string backupDate(const platform::ClockReading& when);

}  // namespace chronofix
