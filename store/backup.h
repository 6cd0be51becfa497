// The backup of --backup DIR, made before a run deletes or replaces
// anything: every record file the run will delete and every game file it may
// replace kept in DIR under its own name, byte for byte, with its owner,
// group, mode and times. Copying DIR's files back gives the directory as it
// was before the run.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/stops.h"
#include "store/gamedirectory.h"

namespace chronofix {

// Keeps the files in `directory` (a relative name from the game directory),
// made with mode 0700 when missing. A name already there, or a directory
// that is not the run's user's own and writable by him alone (or a link),
// ends the run with backupTakenExit (an earlier backup is never overwritten)
// before anything is kept; any other failure ends it with its failure
// number, what was kept by this run removed again. Either way the game
// directory is untouched.
void keepBackup(const std::string& directory, const GameDirectory& games);

// The refusals of keepBackup alone, made before the run changes anything
// (the backup itself follows the recovery of an unfinished update, so that
// it keeps a whole set of games); nothing is made or kept.
void checkBackup(const std::string& directory, const GameDirectory& games);

}  // namespace chronofix
