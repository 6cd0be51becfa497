#include "driver/unattended.h"

#include <algorithm>

#include "clock/daynum.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/journal.h"
#include "platform/names.h"
#include "platform/ownfile.h"
#include "platform/systemlog.h"
#include "runtime/numbertext.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "runtime/textfile.h"
#include "store/gamefiles.h"
#include "store/mark.h"
#include "store/startchecks.h"

namespace chronofix {
namespace {

bool anyGameThere(const GameDirectory& games) {
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        if (games.dataFile(n).present) return true;
    }
    return false;
}

std::string daysText(WideReal days) {
    return realText(days, consoleFormDecimals);
}

std::string markedAt(WideReal daynum) {
    return "daynum " + daysText(daynum) + ", " + daynumDateText(daynum);
}

const std::string markName = platform::quotedName(markFileName);

// The run's line when the mark leaves no whole day to add; `finished` when the
// run has already finished an earlier run's update.
[[noreturn]] void nothingToCatchUp(WideReal mark, WideReal now, bool finished) {
    std::string text = markAhead(mark, now)
                           ? "chronofix: the mark (" + markedAt(mark) +
                                 ") is ahead of the clock: no downtime to add"
                           : "chronofix: the board was down less than a whole day since "
                             "its mark (" +
                                 markedAt(mark) + ")";
    text += finished ? "; nothing more was changed" : "; nothing was changed";
    writeString(standardOutput, text, 0);
    writeLineEnd(standardOutput);
    ioCheck(standardOutput);
    endRun(0);
}

std::string padded(std::string text) {
    text.resize(std::max<std::size_t>(text.size(), 26), ' ');
    return text;
}

// In the report's daynum column.
std::string rightAligned(const std::string& text) {
    return std::string(text.size() < 10 ? 10 - text.size() : 0, ' ') + text;
}

}  // namespace

void markBoard() {
    startRun();
    lockGameDirectory();
    // The outage before an update cut short is measured from the mark before
    // it: marking now would lose it. The next run finishes the update (or
    // says why it cannot), and marks.
    if (platform::journalPresent()) {
        refuseRun(stderrLine::markWaitsForUpdate(platform::journalName),
                  unfinishedUpdateRefusedExit);
    }
    GameDirectory games = scanGameDirectory();
    lookUpGameFiles(games);
    if (!anyGameThere(games)) {
        refuseRun(stderrLine::noGameFilesToMark(platform::workingDirectory()), noGameExit);
    }
    stopOnFailure(writeMark(games, real6ToWide(currentDaynum())));
}

namespace {

// The mark a catch-up measures from; none, or one not to be trusted, ends the
// run with its code and one line.
Mark trustedMark(const GameDirectory& games) {
    const Mark mark = readMark(games);
    if (mark.state == Mark::State::absent) {
        refuseRun(stderrLine::noMark(platform::workingDirectory(), markFileName), noMarkExit);
    }
    if (mark.state == Mark::State::refused) {
        refuseRun(stderrLine::untrustedMark(markFileName, mark.refusal), untrustedMarkExit);
    }
    return mark;
}

}  // namespace

void checkCatchUp(const std::optional<DaysToAdd>& add, const GameDirectory& games) {
    if (!add || !add->downtime) return;
    if (!anyGameThere(games)) {
        refuseRun(stderrLine::noGameFiles(platform::workingDirectory(), "to catch up"), noGameExit);
    }
    (void)trustedMark(games);
}

std::optional<DaysToAdd> catchUpDays(const std::optional<DaysToAdd>& add,
                                     const GameDirectory& games, bool finished) {
    if (!add || !add->downtime) return add;
    // Read again: the directory may be written by others since the check.
    const Mark mark = trustedMark(games);
    const WideReal now = real6ToWide(currentDaynum());
    const WideReal days = downtimeDays(mark.daynum, now);
    if (days < 1.0L) nothingToCatchUp(mark.daynum, now, finished);
    return DaysToAdd{false, days, false};
}

std::optional<DaysToAdd> previewDays(const std::optional<DaysToAdd>& add,
                                     const GameDirectory& games) {
    if (!add || !add->downtime) return add;
    const Mark mark = readMark(games);
    if (mark.state != Mark::State::trusted) return std::nullopt;
    const WideReal days = downtimeDays(mark.daynum, real6ToWide(currentDaynum()));
    if (days < 1.0L) return std::nullopt;
    return DaysToAdd{false, days, false};
}

MarkBefore markForShift(const GameDirectory& games) {
    // A directory that is not marked stays as it was: with no mark, a
    // catch-up refuses, so no shift can be added twice there.
    if (!platform::entryPresent(markFileName)) return {};
    const Mark mark = readMark(games);
    const MarkBefore before{true, mark.state == Mark::State::trusted, mark.daynum};
    const int failure = writeMark(games, real6ToWide(currentDaynum()));
    if (failure == 0) return before;
    const bool removed = removeMark() == 0;
    platform::keepLeadingNote(stderrLine::markNotSet(markFileName, failure, removed).c_str());
    return {};
}

void restoreMark(const GameDirectory& games, const MarkBefore& before) {
    if (!before.marked || !before.trusted) return;
    if (writeMark(games, before.daynum) != 0) (void)removeMark();
}

std::vector<std::string> markLines(const GameDirectory& games, WideReal today) {
    const Mark mark = readMark(games);
    if (mark.state == Mark::State::absent) {
        return {padded("Mark") + "none: start one with 'chronofix --mark'"};
    }
    if (mark.state == Mark::State::refused) {
        return {padded("Mark") + "refused: " + markName + " " + mark.refusal};
    }
    const WideReal days = downtimeDays(mark.daynum, today);
    return {
        padded("Mark") + rightAligned(daysText(mark.daynum)) + " " + daynumDateText(mark.daynum),
        padded("Downtime since the mark") +
            rightAligned(daysText(std::max(0.0L, today - mark.daynum))) +
            " whole days a catch-up adds: " + realText(days, 0)};
}

}  // namespace chronofix
