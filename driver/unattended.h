// The runs a board makes without its sysop: the mark of the board's last
// time up (--mark, every few minutes from a timer), the catch-up at boot that
// adds the whole days the board was down (--add downtime --yes), and the mark
// that every shift leaves, so that no outage is added twice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "driver/options.h"
#include "runtime/real6.h"
#include "store/gamedirectory.h"

namespace chronofix {

// The whole run of --mark: the directory's lock (75 when a run is at work),
// then the mark set to now. It touches no game and needs no terminal.
void markBoard();

// A catch-up (--add downtime) with no game, no mark, a mark that is not to
// be trusted or one ahead of the clock ends the run with its code and one
// line, before anything is changed.
void checkCatchUp(const std::optional<DaysToAdd>& add, const GameDirectory& games);

// The days to add as the run will add them: --add downtime measured from the
// mark (its trust checked again; the shift measures again from the latest
// event where that is later), the other answers as they are. A
// catch-up with less than a whole day to add ends the run with 0 and one
// line; `finished` tells that line that the run has finished an earlier
// run's update already.
std::optional<DaysToAdd> catchUpDays(const std::optional<DaysToAdd>& add,
                                     const GameDirectory& games, bool finished);

// The same for the report, which never ends the run for it: none when the
// mark measures no whole day (the mark's own lines say why).
std::optional<DaysToAdd> previewDays(const std::optional<DaysToAdd>& add,
                                     const GameDirectory& games);

// The report's lines of the mark and the downtime it measures.
std::vector<std::string> markLines(const GameDirectory& games, WideReal today);

}  // namespace chronofix
