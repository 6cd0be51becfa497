// The days that --add elapsed adds, for the run and for the report's preview
// alike.
#pragma once

#include <optional>

#include "driver/passes.h"
#include "runtime/real6.h"

namespace chronofix {

// The whole days from the latest event to `today`, rounded down so that no
// event is moved past now. None when no game has an event, or when the
// latest event is not one whole day before now (an event only hours ago, a
// clock behind the games): moving the games back would lose their order.
std::optional<WideReal> wholeDaysSinceLastEvent(WideReal today, const Extremes& extremes);

// The whole days the board was down: the outage began no earlier than the
// later of the mark and the latest event (a latest event past the clock, as
// a generous shift leaves, adds nothing). None when that is less than one.
std::optional<WideReal> wholeDaysOfDowntime(WideReal mark, WideReal today,
                                            const Extremes& extremes);
inline constexpr const char* noWholeDayOfDowntime =
    "the board was down less than a whole day since the later of its mark and the last event";

// What the run says when there is nothing to add.
const char* nothingToAddReason(const Extremes& extremes);

}  // namespace chronofix
