// Whether the door is in play: a game file that another program holds open
// is being read or written by it, and a run must not delete or replace files
// under it. Asked once, at the start, before anything is changed, of every
// game data file and every record file the run would delete.
#pragma once

#include <string>
#include <vector>

#include "store/gamedirectory.h"
#include "store/gamefiles.h"

namespace chronofix {

// The names of the game files that another program holds open now, in game
// order, the data file before the record file. A file about which the system
// cannot tell (a file system without leases, a run that is neither the
// file's owner nor root) is not named: nothing is known against it.
std::vector<std::string> gameFilesOpenElsewhere(const GameDirectory& games);

// Ends the run with gameInPlayExit and one line naming the first such file
// when another program holds a game file open; nothing was changed.
void refuseGamesInPlay(const GameDirectory& games);
// The same for a shift, whose analysis pass opens every game anyway: each
// game data file is opened for it now and the question asked through that
// handle, which `open` keeps for the pass (record files are asked as above).
void refuseGamesInPlay(const GameDirectory& games, OpenGames& open);

}  // namespace chronofix
