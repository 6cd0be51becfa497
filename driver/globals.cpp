/*
 * Gives each extern of the header its one definition and its starting value.
 */
#include "driver/globals.h"

namespace chronofix {

std::int16_t gameLoop = 0;
std::int16_t playerLoop = 0;
Real6 latestDaynum;
Real6 earliestDaynum;
std::uint8_t latestGame = 0;
std::uint8_t earliestGame = 0;
Real6 nowOrShift;
std::uint8_t lastKey = 0;

}  // namespace chronofix
