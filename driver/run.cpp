#include "driver/run.h"

#include <string_view>

#include "console/console.h"
#include "console/plainlines.h"
#include "driver/banner.h"
#include "driver/passes.h"
#include "driver/report.h"
#include "driver/restore.h"
#include "driver/runlog.h"
#include "driver/sysop.h"
#include "driver/unattended.h"
#include "platform/files.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"
#include "store/backup.h"
#include "store/backups.h"
#include "store/inplay.h"
#include "store/mark.h"
#include "store/startchecks.h"
#include "store/transaction.h"

namespace chronofix {
namespace {

void writeLine(const TextLine& line) {
    writeString(standardOutput, line.text, 0);
    writeLineEnd(standardOutput);
    ioCheck(standardOutput, line.where);
}

// With every answer given, the run asks nothing and shows its lines plainly
// on standard output; otherwise it talks on the terminal's screen.
Sysop meetTheSysop(const Answers& given) {
    if (given.complete()) {
        bindToPlainLines(standardOutput, given.quiet);
        return Sysop(nullptr, given);
    }
    Console& console = consoleStart();
    console.clearScreen();
    return Sysop(&console, given);
}

// Whole before the banner: nothing is deleted or replaced until it is. The
// summary line names where it went, as an absolute name (a relative one is
// taken from the game directory).
void keepTheBackup(const Options& options, const GameDirectory& games, RunLedger& ledger) {
    std::string path;
    if (options.backup) {
        keepBackup(*options.backup, games, ledger.updateFinished);
        path = *options.backup;
    } else if (options.backups) {
        path = keepDatedBackup(*options.backups, games, options.keep.value_or(defaultBackupsKept),
                               ledger.updateFinished);
    } else {
        return;
    }
    ledger.backup = path.starts_with('/') ? path : directoryOf(ledger) + "/" + path;
    noteChange(ledger);
}

}  // namespace

GameDirectory startChangingRun(platform::DirectoryLocks& locks) {
    startRun();
    const platform::SystemError unlocked = lockGameDirectory(locks);
    notePendingUpdate();
    GameDirectory games = findGameFiles();
    // A user who may not take the lock is most often the wrong user: the
    // ownership check says whom to run as, then the lock's own refusal.
    checkRewrites(games);
    settleLock(unlocked);
    lockLinkedDirectories(games, locks);
    return games;
}

GameDirectory findGamesAgain(platform::DirectoryLocks& locks) {
    GameDirectory games = findGameFiles();
    // The door was asked about the files before: the passes open these.
    games.letGoOfOpened();
    lockLinkedDirectories(games, locks);
    return games;
}

namespace {

void shiftRun(const Options& options, RunLedger& ledger) {
    platform::DirectoryLocks locks;
    // Every check that ends the run with nothing touched comes before the
    // recovery, which changes games: the names found are the same after it.
    GameDirectory games = startChangingRun(locks);
    // The handle ceiling, read once for the run, by the scan. The door check
    // takes the games the scan opened for the analysis pass and asks through
    // those handles.
    OpenGames open{games.handleCeiling()};
    refuseGamesInPlay(games, open);
    checkCatchUp(options.add, games);
    checkMarkReplaceable(games);
    Sysop sysop = meetTheSysop(Answers{options.add, options.yes, options.quiet});
    if (options.backup) checkBackup(*options.backup, games);
    if (options.backups) checkBackups(*options.backups);
    ledger.updateFinished = recoverUnfinishedUpdate(locks);
    noteChange(ledger);
    // The update it finished put new files under the games' names: the
    // passes must find those.
    if (ledger.updateFinished) {
        open.dropOpened();
        games = findGamesAgain(locks);
    }
    // After the recovery: the catch-up measures from the mark that the
    // update it finished left (set before that update's first rename, so the
    // outage after it counts), and the backup keeps a whole set of games, only
    // once there is something to change.
    sysop.settleDays(catchUpDays(options.add, games, ledger.updateFinished));
    keepTheBackup(options, games, ledger);
    {
        // Its lines reach the terminal in one write, all before the pass.
        const HeldOutput paced(theConsole());
        for (const TextLine& line : banner) writeLine(line);
    }
    const Extremes extremes = analysisPass(sysop, games, open, ledger);
    writeLineEnd(standardOutput);
    ioCheck(standardOutput);
    if (real6ToWide(extremes.latestDaynum) == 0.0L) {
        for (const TextLine& line : notFound) writeLine(line);
        sysop.noGameFound(ledger);
        return;
    }
    shiftDialogue(sysop, extremes, games, open, locks, ledger);
}

// A run that changed the directory leaves one line in the system log,
// however it ends.
void run(const Options& options) {
    RunLedger ledger;
    try {
        if (options.restore) {
            restoreRun(options, ledger);
        } else {
            shiftRun(options, ledger);
        }
    } catch (const RunEnd& end) {
        logRun(ledger, end.exitCode);
        throw;
    }
    logRun(ledger, 0);
}

void report(const Options& options) {
    startRun();
    bindToPlainLines(standardOutput);
    const GameDirectory games = findGameFiles();
    reportGames(games, options.add, options.backups);
}

}  // namespace

// Every end of the run, a failure stop, a user break or the last step, comes
// back here and leaves through the one end sequence.
void runChronofix(const Options& options) {
    if (options.report) runToEnd([&options] { report(options); });
    if (options.mark) runToEnd([] { markBoard(); });
    runToEnd([&options] { run(options); });
}

}  // namespace chronofix
