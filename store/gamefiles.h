// The names of a game's files, and the passes' two probes of what the scan
// at the start found under them (store/gamedirectory.h): the opening of a
// game data file and the removal of a record file. Names carry no directory:
// every file is taken from the current directory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/regular.h"
#include "store/gamedirectory.h"

namespace chronofix {

// "VNT" and the game number, with a "0" in front of a single digit: VNT01,
// VNT10, VNT100.
std::string gameFileStem(std::int16_t gameNumber);
std::string gameDataFileName(std::int16_t gameNumber);    // stem + ".DAT"
std::string gameRecordFileName(std::int16_t gameNumber);  // stem + ".REC"

// The presence probe of a pass: the game data file the scan found opened
// for reading again, into `opened`, by the directory and base found (the name
// is not resolved again). False when the scan found no game there, or when
// the file is gone since. A file put in its place, one that can no longer
// be opened, and any other failure end the run.
bool openGame(const GameFile& data, platform::FoundFile& opened);

// The games the analysis pass read, kept open by game number for the update
// pass where the handles allow (below half the handle ceiling, so that the
// temporary files find room): the update pass reads a kept game again
// through the same handle, with no new open.
class OpenGames {
  public:
    // `ceiling` as the run read it once (platform::handleCeiling()):
    // the passes size their own piles of handles by the same figure.
    explicit OpenGames(int ceiling);
    int handleCeiling() const { return ceiling_; }
    // Keeps `game`, read to its end, or closes it (a failing close ends the
    // run).
    void keep(std::int16_t gameNumber, platform::FoundFile game);
    // The game for the update pass, as openGame gives it: the kept one made
    // ready to be read again (passed over when it was removed since), or
    // one opened again.
    bool reopen(std::int16_t gameNumber, const GameFile& data, platform::FoundFile& opened);

    // A game opened before the analysis pass (the door check asks through
    // it), for the pass to read through instead of opening it again; kept
    // only below the ceiling's half, as the kept games are.
    void holdOpened(std::int16_t gameNumber, platform::FoundFile game);
    bool takeOpened(std::int16_t gameNumber, platform::FoundFile& game);
    // The games opened before are no longer the files found (an earlier
    // run's update was finished over them): they go.
    void dropOpened();

  private:
    // One handle a game: the door check's until the analysis pass takes it,
    // then the pass's own for the update pass.
    std::vector<platform::FoundFile> held_;
    int ceiling_;
};

// Removes the record file the scan found when it is a regular file that
// this run may read; nothing when the scan found none there, or one it may
// not read (the game passes over such a file as absent). A symbolic link
// under the name is removed as a link, what it names never looked at: the
// link has no mode of its own, so only the directory's permissions decide. A
// record file with no write permission bit is read-only (access denied)
// whoever runs; that and any other failure of the removal end the run. The
// file is freed on `freeing` (platform/files.h). True when something was
// removed; a file gone since the scan was not. The name is looked at once
// more right before the removal, and a file put under it since the scan is
// judged afresh.
bool removeRecordFile(const std::string& name, const GameFile& record, platform::Freeing& freeing);
// True when removeRecordFile would remove something; nothing is looked at.
bool recordFileThere(const GameFile& record);

}  // namespace chronofix
