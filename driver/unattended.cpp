#include "driver/unattended.h"

#include <algorithm>

#include "clock/daynum.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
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
#include "store/transaction.h"
#include "transaction/journal.h"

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
    (void)now;
    std::string text = "chronofix: the board was down less than a whole day since its mark (" +
                       markedAt(mark) + ")";
    text += finished ? "; nothing more was changed" : "; nothing was changed";
    writeString(standardOutput, text, 0);
    writeLineEnd(standardOutput);
    ioCheck(standardOutput);
    endRun(0);
}

// A mark ahead of the clock ends the run: the clock is not set or was set
// back, and neither a catch-up nor a new mark can be measured from it.
void refuseMarkAhead(WideReal mark, WideReal now) {
    if (!markAhead(mark, now)) return;
    refuseRun(stderrLine::markAheadOfClock(markFileName, markedAt(mark), markedAt(now)),
              clockBehindMarkExit);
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
    platform::DirectoryLocks locks;
    settleLock(lockGameDirectory(locks));
    // The outage before an update cut short is measured from the mark before
    // it: marking now would lose it. The next run finishes the update (or
    // says why it cannot), and marks.
    if (transaction::journalPresent()) {
        refuseRun(stderrLine::markWaitsForUpdate(transaction::journalName),
                  unfinishedUpdateRefusedExit);
    }
    // What a run that died here left (the mark's new file among it) goes
    // now, with the lock held: no record is there to finish.
    recoverUnfinishedUpdate(locks);
    GameDirectory games = scanGameDirectory();
    lookUpGameFiles(games);
    if (!anyGameThere(games)) {
        refuseRun(stderrLine::noGameFilesToMark(platform::workingDirectory()), noGameExit);
    }
    const WideReal now = real6ToWide(currentDaynum());
    // The mark is set from the clock: one ahead of it means the clock is
    // wrong now, and moving the mark back would lose the outage it measures.
    const Mark mark = readMark(games);
    if (mark.state == Mark::State::trusted) refuseMarkAhead(mark.daynum, now);
    explainFailure(
        [&] { stopOnFailure(writeMark(games, now)); },
        [](const RunEnd& end) { return stderrLine::ownFileFailed(markFileName, end.exitCode); });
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
    refuseMarkAhead(trustedMark(games).daynum, real6ToWide(currentDaynum()));
}

std::optional<DaysToAdd> catchUpDays(const std::optional<DaysToAdd>& add,
                                     const GameDirectory& games, bool finished) {
    if (!add || !add->downtime) return add;
    // Read again: the directory may be written by others since the check.
    const Mark mark = trustedMark(games);
    const WideReal now = real6ToWide(currentDaynum());
    refuseMarkAhead(mark.daynum, now);
    const WideReal days = downtimeDays(mark.daynum, now);
    if (days < 1.0L) nothingToCatchUp(mark.daynum, now, finished);
    // The latest event is known after the analysis pass, which measures
    // again from it where it is later than the mark.
    return DaysToAdd{false, days, true, mark.daynum};
}

std::optional<DaysToAdd> previewDays(const std::optional<DaysToAdd>& add,
                                     const GameDirectory& games) {
    if (!add || !add->downtime) return add;
    const Mark mark = readMark(games);
    if (mark.state != Mark::State::trusted) return std::nullopt;
    const WideReal days = downtimeDays(mark.daynum, real6ToWide(currentDaynum()));
    if (days < 1.0L) return std::nullopt;
    return DaysToAdd{false, days, true, mark.daynum};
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
