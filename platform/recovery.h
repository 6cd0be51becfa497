// What a run finds at its start of an earlier run's update that did not end:
// a commit record (commitrecord.h) whose renames it completes, and temporary
// files of replacements that no run is going to rename any more. Called with
// the game directory's lock held, so no other run is at work there.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/errors.h"

namespace chronofix::platform {

struct RecoveryFinding {
    bool recordFound = false;
    bool recordWhole = false;
    std::size_t renamed = 0;  // temporary files renamed into place
    std::size_t listed = 0;   // renames the record listed
    // Set when a listed file is not whole: the recovery then changed nothing.
    std::string notWholeTemporary;
    std::string notWholeGame;
    // And set with them when the entry is none a replacement writes: a name
    // that is no game of this directory, or no temporary name of ours beside
    // the file the game stands for.
    bool foreign = false;
    std::size_t removed = 0;  // leftover temporary files removed
};

// In the current directory. A whole record: every listed temporary file
// still there must hold the size and checksum the record gives, and a game
// whose temporary file is gone must hold them itself (it was renamed);
// then the rest are renamed over their games, the directories flushed and
// the record removed. A listed file that is not whole stops the recovery
// before it changes anything. A record that is not whole was never on the
// disk, so no rename came after it: it is removed. Then every name for which
// `leftover` is true is removed. An entry that no replacement writes stops
// the recovery the same way (`foreign`): `isGameName` tells the game data
// names.
SystemError recoverUnfinishedUpdate(const std::function<bool(const std::string&)>& leftover,
                                    const std::function<bool(const std::string&)>& isGameName,
                                    RecoveryFinding& finding);

}  // namespace chronofix::platform
