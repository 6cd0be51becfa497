// The run from start to end: start-up, banner, analysis pass, then either the
// not-found ending or the shift dialogue; or, asked for, the report. Never
// returns.
#pragma once

#include "driver/options.h"
#include "platform/directory.h"
#include "store/gamedirectory.h"

namespace chronofix {

// The start of every run that changes the game directory (a shift, a
// restore), its refusals in the order a sysop needs them: the game
// directory's lock (75 at once when another run holds it), a pending
// journal noted, the scan, the ownership check (78, whom to run as), then a
// lock that could not be taken, then the lock of every directory a game's
// link leads to. Gives the games found.
GameDirectory startChangingRun(platform::DirectoryLocks& locks);
// After the recovery finished an earlier run's update: the new files under
// the games' names found again, and the directories their links lead to
// locked.
GameDirectory findGamesAgain(platform::DirectoryLocks& locks);

[[noreturn]] void runChronofix(const Options& options);

// The command line read, --help, --version and -C acted on, then the run.
[[noreturn]] void runFromCommandLine(int argc, char** argv);

}  // namespace chronofix
