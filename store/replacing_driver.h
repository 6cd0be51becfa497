// The game store's text driver for writing a game data file: the disk
// driver's writes, into a temporary file staged in an update (platform/
// update.h), which is thrown away when any of its bytes were lost.
#pragma once

#include <string_view>

#include "platform/update.h"
#include "runtime/textfile.h"
#include "store/gamesource.h"

namespace chronofix {

// assignName with the replacing driver in place of the disk driver; `source`
// must stay open, and `update` alive, until the file is closed.
void assignReplacing(TextFile& file, std::string_view name, GameSource& source,
                     platform::Update& update);

}  // namespace chronofix
