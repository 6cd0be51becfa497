// The game store's text driver for writing a game data file: the disk
// driver's writes, into a temporary file that replaces the source's file
// whole when it is closed (or is kept for the update's commit), and is thrown away when any of its
// bytes were lost.
#pragma once

#include <string_view>

#include "runtime/textfile.h"
#include "store/gamesource.h"

namespace chronofix {

// When the file is closed: `now` replaces the source's file at once;
// `staged` keeps the whole temporary file for the update's commit
// (store/transaction.h).
enum class Replacing { now, staged };

// assignName with the replacing driver in place of the disk driver; `source`
// must stay open until the file is closed.
void assignReplacing(TextFile& file, std::string_view name, GameSource& source,
                     Replacing when = Replacing::now);

}  // namespace chronofix
