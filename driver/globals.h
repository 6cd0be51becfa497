// The driver's globals: they live for the whole run and both passes share them.
#pragma once

#include <cstdint>

#include "runtime/real6.h"

namespace chronofix {

constexpr std::int16_t lastGameNumber = 255;

extern std::int16_t gameLoop;    // current game number in both passes, 1 to lastGameNumber
extern std::int16_t playerLoop;  // current player slot, 1 to 6

extern Real6 latestDaynum;         // highest event daynum seen by the analysis pass
extern Real6 earliestDaynum;       // lowest game daynum seen by the analysis pass
extern std::uint8_t latestGame;    // where latestDaynum was found; 0 before any
extern std::uint8_t earliestGame;  // where earliestDaynum was found; 0 before any

extern Real6 nowOrShift;      // first the current daynum, then the number of days to add
extern std::uint8_t lastKey;  // the last answer key, upper-cased

}  // namespace chronofix
