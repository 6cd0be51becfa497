// A made-up game directory for the whole-job benchmark: 255 game data files in
// the canonical form the utility writes back, and a record file beside every
// third game.
#pragma once

#include <filesystem>
#include <string>

namespace chronofix::bench {

constexpr int gameCount = 255;

// The game data file of game `number` with every daynum moved by `shiftDays`
// whole days. Daynums are quarters of a day, so their file form is exact and
// the same after any whole shift.
std::string gameText(int number, int shiftDays);

bool hasRecordFile(int number);
std::string dataFileName(int number);
std::string recordFileName(int number);

// Empties `directory` (creating it when needed), writes every game and record
// file, and flushes the file system, so a timed run starts from a clean disk
// state. False with a message on standard error when something failed.
bool writeGameDirectory(const std::filesystem::path& directory);

}  // namespace chronofix::bench
