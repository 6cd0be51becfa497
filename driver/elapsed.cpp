/*
 * Turns the latest event daynum of the analysis pass into a whole number of days to add, or into
 * nothing when less than one day results.
 */
#include "driver/elapsed.h"

#include <algorithm>
#include <cmath>

#include "store/mark.h"

namespace chronofix {

namespace {

// The analysis starts the latest daynum at 0 and only ever raises it, so 0 means no game had an
// event.
bool anyEvent(const Extremes& extremes) {
    return real6ToWide(extremes.latestDaynum) > 0.0L;
}

}  // namespace

std::optional<WideReal> wholeDaysSinceLastEvent(WideReal today, const Extremes& extremes) {
    if (!anyEvent(extremes)) return std::nullopt;
    // Rounds down: from 100.75 to 102.5 is 1 day, and a last event later than today goes negative
    // and gives nothing.
    const WideReal days = std::floor(today - real6ToWide(extremes.latestDaynum));
    if (!(days >= 1.0L)) return std::nullopt;
    return days;
}

std::optional<WideReal> wholeDaysOfDowntime(WideReal mark, WideReal today,
                                            const Extremes& extremes) {
    // Counts from whichever is later, so days before the mark or before the last event are left
    // out.
    const WideReal from = std::max(mark, real6ToWide(extremes.latestDaynum));
    const WideReal days = downtimeDays(from, today);
    if (!(days >= 1.0L)) return std::nullopt;
    return days;
}

const char* nothingToAddReason(const Extremes& extremes) {
    // Doesn't compare dates itself, so the first text holds only after a day count came back
    // empty.
    return anyEvent(extremes) ? "the last event is not a whole day before now"
                              : "no game has an event";
}

}  // namespace chronofix
