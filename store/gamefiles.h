// The names of a game's files, the presence probe of its data file and the
// removal of its record file. Names carry no directory: every file is taken
// from the current directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace chronofix {

// "VNT" and the game number, with a "0" in front of a single digit: VNT01,
// VNT10, VNT100.
std::string gameFileStem(std::int16_t gameNumber);
std::string gameDataFileName(std::int16_t gameNumber);    // stem + ".DAT"
std::string gameRecordFileName(std::int16_t gameNumber);  // stem + ".REC"

// True when the game data file can be opened for reading. A failed open is
// never reported; a failing close ends the run.
bool gameExists(std::int16_t gameNumber);

// Deletes the named record file when it can be opened for reading, and does
// nothing otherwise. A failing close or delete ends the run.
void removeRecordFile(std::string_view name);

}  // namespace chronofix
