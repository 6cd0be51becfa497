// The two passes over the games and the dialogue between them.
#pragma once

#include <cstdint>

#include "console/console.h"
#include "runtime/real6.h"

namespace chronofix {

constexpr std::int16_t lastGameNumber = 255;

// What the analysis pass finds: the latest event daynum over all games (game
// daynums and player daynums) and the earliest game daynum, each with the
// game it was found in (0 before any).
struct Extremes {
    Real6 latestDaynum;
    std::uint8_t latestGame = 0;
    Real6 earliestDaynum;
    std::uint8_t earliestGame = 0;
};

// Removes every game's record file and reads every present game, showing each
// new extreme on the status line at once.
Extremes analysisPass(Console& console);
void showExtremes(Console& console, const Extremes& extremes);

// Today's daynum and the days since the latest event, the two questions
// around the typed number of days, then the update pass.
void shiftDialogue(Console& console, const Extremes& extremes);

}  // namespace chronofix
