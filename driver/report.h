// The report: every present game's daynums, the latest event, the earliest
// game daynum, today's daynum and the days since the last event, as a table
// on standard output. It deletes nothing, writes no file and opens every file
// for reading only; it needs no terminal.
#pragma once

#include <optional>
#include <string>

#include "driver/options.h"
#include "store/gamedirectory.h"

namespace chronofix {

// With `preview`, each daynum is shown beside the one that a run adding
// those days would write. A game that cannot be read shows its failure on
// its row; the run then ends with the first such failure number.
// With `backups` (--backups ROOT), the whole backups kept there and any
// incomplete one follow.
void reportGames(const GameDirectory& games, const std::optional<DaysToAdd>& preview,
                 const std::optional<std::string>& backups = std::nullopt);

}  // namespace chronofix
