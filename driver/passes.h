// The two passes over the games and the dialogue between them.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/directory.h"
#include "runtime/real6.h"
#include "runtime/stops.h"
#include "store/gamedirectory.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"

namespace chronofix {

class Sysop;
struct RunLedger;

// What the analysis pass finds: the latest event daynum over all games (game
// daynums and player daynums) and the earliest game daynum, each with the
// game it was found in (0 before any).
struct Extremes {
    Real6 latestDaynum;
    std::uint8_t latestGame = 0;
    Real6 earliestDaynum;
    std::uint8_t earliestGame = 0;
    std::uint16_t gamesRead = 0;  // games taken in
};

// Before any game: a latest daynum of 0, an earliest of 99999.
Extremes noExtremes();
// Takes one game's daynums into the extremes, calling `changed` at each new
// extreme (the status line shows each at once). Comparisons are strict, so a
// tie keeps the lower game number.
void noteGame(Extremes& found, std::int16_t gameNumber, const GameRecord& game,
              const std::function<void()>& changed);

// Removes every game's record file and reads every present game, under the
// names found at the start, showing each new extreme on the status line at
// once. The record files removed are counted in `ledger`; the games read
// are kept in `open` for the update pass.
Extremes analysisPass(Sysop& sysop, const GameDirectory& games, OpenGames& open, RunLedger& ledger);
void showExtremes(Sysop& sysop, const Extremes& extremes);

// Today's daynum and the days since the latest event, the two questions
// around the number of days, then the update pass: every present game
// shifted into a temporary file, then all of them renamed at once, or none
// (store/transaction.h). The shift is noted in `ledger`, and the directory
// marked once it is done (driver/unattended.h).
void shiftDialogue(Sysop& sysop, const Extremes& extremes, const GameDirectory& games,
                   OpenGames& open, platform::DirectoryLocks& locks, RunLedger& ledger);

}  // namespace chronofix
