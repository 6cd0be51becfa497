// The names of a game's files, the presence probe of its data file and the
// removal of its record file. Names carry no directory: every file is taken
// from the current directory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/files.h"
#include "store/gamesource.h"

namespace chronofix {

// "VNT" and the game number, with a "0" in front of a single digit: VNT01,
// VNT10, VNT100.
std::string gameFileStem(std::int16_t gameNumber);
std::string gameDataFileName(std::int16_t gameNumber);    // stem + ".DAT"
std::string gameRecordFileName(std::int16_t gameNumber);  // stem + ".REC"

// True when the game data file is a regular file that can be opened for
// reading. No such file, access denied and something other than a regular
// file under the name make it absent; any other failure of the open (too
// many open files, an I/O error) and a failing close end the run.
bool gameExists(const std::string& fileName);
// The same, a present file left open in `kept` for the read that follows, so
// that a pass finds and opens each game once (readGameFile of a source).
bool gameExists(const std::string& fileName, GameSource& kept);

// The names the game data file has, hard links counted (1 for a file with
// no other name); 0 when it is not there. A link under the name is followed
// as the presence probe follows it.
std::uint64_t gameFileLinks(const std::string& fileName);

// Deletes the named record file when it is a regular file that can be
// opened for reading, and does nothing when it is absent as a game data file
// is. Any other failure of the open, a failing close or delete ends the run;
// a record file with no write permission bit is read-only (access denied)
// whoever runs. A symbolic link under the name is removed as a link, what it
// names never looked at: the link has no mode of its own, so only the
// directory's permissions decide.
// The file is freed on `freeing` (platform/files.h). True when
// something was removed.
bool removeRecordFile(std::string_view name, platform::Freeing& freeing);
// True when removeRecordFile would remove something under `name`; nothing is
// changed. Fails as it does.
bool recordFileThere(std::string_view name);

}  // namespace chronofix
