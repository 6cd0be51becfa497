// The game store's two text drivers on a game data file found and opened
// by a pass (platform::FoundFile, kept open with the directory that holds it,
// so that the update pass replaces that very file and nothing a link or a
// rename put under the name since): the reader's, the disk driver's reads
// through the file's handle, which stays open when the text file is closed,
// each block noted in the file's tally of what was read; and the writer's,
// the disk driver's writes into a temporary file staged in an update
// (transaction/update.h), thrown away when any of its bytes were lost.
#pragma once

#include <string_view>

#include "platform/regular.h"
#include "runtime/textfile.h"
#include "transaction/update.h"

namespace chronofix {

// Names `file` after the game and opens it for reading on the game's
// handle; `game` must stay open until the text file is closed.
void readFrom(TextFile& file, platform::FoundFile& game);

// assignName with the replacing driver in place of the disk driver; `game`
// must stay open, and `update` alive, until the file is closed.
void assignReplacing(TextFile& file, std::string_view name, platform::FoundFile& game,
                     transaction::Update& update);

}  // namespace chronofix
