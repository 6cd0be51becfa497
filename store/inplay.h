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
// The same for a shift, whose analysis pass reads every game anyway: the
// question is asked through each game data file's handle, the scan's (taken
// from `games`) or one opened now, which `open` keeps for the pass (record
// files are asked as above).
void refuseGamesInPlay(GameDirectory& games, OpenGames& open);

}  // namespace chronofix
