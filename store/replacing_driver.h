// The game store's text driver for writing a game data file: the disk
// driver's writes, into a temporary file that replaces the file whole when it
// is closed, and is thrown away when any of its bytes were lost.
#pragma once

#include <string_view>

#include "runtime/textfile.h"

namespace chronofix {

// assignName with the replacing driver in place of the disk driver.
void assignReplacing(TextFile& file, std::string_view name);

}  // namespace chronofix
