#include "driver/unattended.h"

#include <algorithm>

#include "clock/daynum.h"
#include "platform/cleanup.h"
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
        if (gameExists(games.dataFileName(n))) return true;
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

// The run's line when the mark leaves no whole day to add.
[[noreturn]] void nothingToCatchUp(WideReal mark, WideReal now) {
    std::string text = markAhead(mark, now)
                           ? "chronofix: the mark (" + markedAt(mark) +
                                 ") is ahead of the clock: no downtime to add"
                           : "chronofix: the board was down less than a whole day since "
                             "its mark (" +
                                 markedAt(mark) + ")";
    text += "; nothing was changed";
    writeString(standardOutput, text, 0);
    writeLineEnd(standardOutput);
    ioCheck();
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
    const GameDirectory games = scanGameDirectory();
    if (!anyGameThere(games)) {
        refuseRun(stderrLine::noGameFilesToMark(platform::currentDirectoryPath()), noGameExit);
    }
    stopOnFailure(writeMark(games, real6ToWide(currentDaynum())));
}

std::optional<DaysToAdd> catchUpDays(const std::optional<DaysToAdd>& add,
                                     const GameDirectory& games) {
    if (!add || !add->downtime) return add;
    if (!anyGameThere(games)) {
        refuseRun(stderrLine::noGameFiles(platform::currentDirectoryPath(), "to catch up"),
                  noGameExit);
    }
    const Mark mark = readMark(games);
    if (mark.state == Mark::State::absent) {
        refuseRun(stderrLine::noMark(platform::currentDirectoryPath(), markFileName), noMarkExit);
    }
    if (mark.state == Mark::State::refused) {
        refuseRun(stderrLine::untrustedMark(markFileName, mark.refusal), untrustedMarkExit);
    }
    const WideReal now = real6ToWide(currentDaynum());
    const WideReal days = downtimeDays(mark.daynum, now);
    if (days < 1.0L) nothingToCatchUp(mark.daynum, now);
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

void markAfterShift(const GameDirectory& games) {
    // A directory that is not marked stays as it was: with no mark, a
    // catch-up refuses, so no shift can be added twice there.
    if (!platform::entryPresent(markFileName)) return;
    const int failure = writeMark(games, real6ToWide(currentDaynum()));
    if (failure == 0) return;
    const bool removed = removeMark() == 0;
    platform::keepLeadingNote(stderrLine::markNotSet(markFileName, failure, removed).c_str());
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
