// The game store's text driver for reading a game data file: the disk
// driver's reads, through the handle of a source that stays open when the
// text file is closed.
#pragma once

#include "runtime/textfile.h"
#include "store/gamesource.h"

namespace chronofix {

// Names `file` after the source's game and opens it for reading on the
// source's handle.
void readFrom(TextFile& file, const GameSource& source);

}  // namespace chronofix
