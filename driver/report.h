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

// With `add` (--add), each daynum is shown beside the one that a run adding
// those days would write, and the report ends with the code that run would
// end with before it shifted: a refusal at the start (its line on standard
// error too), a game it cannot read, no game, a daynum too large. Without,
// a game that cannot be read shows its failure on its row and the report
// ends with the first such failure number, or with noGameExit when no game
// has an event daynum, naming the directory on standard error. The game
// files another program holds open are named.
// With `backups` (--backups ROOT), the whole backups kept there and any
// incomplete one follow.
void reportGames(const GameDirectory& games, const std::optional<DaysToAdd>& add,
                 const std::optional<std::string>& backups = std::nullopt);

}  // namespace chronofix
