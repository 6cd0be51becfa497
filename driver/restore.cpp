#include "driver/restore.h"

#include <string>

#include "console/console.h"
#include "console/plainlines.h"
#include "driver/run.h"
#include "driver/runlog.h"
#include "driver/sysop.h"
#include "platform/names.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "runtime/textfile.h"
#include "store/inplay.h"
#include "store/restore.h"
#include "store/startchecks.h"
#include "store/transaction.h"

namespace chronofix {
namespace {

void lineEnd(SourceLocation where = SourceLocation::current()) {
    writeLineEnd(standardOutput);
    ioCheck(standardOutput, where);
}

void question(std::string_view text, SourceLocation where = SourceLocation::current()) {
    writeString(standardOutput, text, 0);
    endStatement(standardOutput);
    ioCheck(standardOutput, where);
}

// --yes answers the one question: the run then needs no terminal and shows
// its lines plainly, as a script's shift does.
Sysop meetTheSysop(bool yes) {
    if (yes) {
        bindToPlainLines(standardOutput);
        return Sysop(nullptr, Answers{std::nullopt, true, false});
    }
    Console& console = consoleStart();
    console.clearScreen();
    return Sysop(&console, Answers{});
}

std::string absolute(RunLedger& ledger, const std::string& path) {
    return path.starts_with('/') ? path : directoryOf(ledger) + "/" + path;
}

}  // namespace

void restoreRun(const Options& options, RunLedger& ledger) {
    platform::DirectoryLocks locks;
    GameDirectory games = startChangingRun(locks);
    // A game the door has open would be put back under it.
    refuseGamesInPlay(games);
    Sysop sysop = meetTheSysop(options.yes);
    const std::string& directory = *options.restore;
    RestorePlan plan = checkRestore(directory, games);
    ledger.updateFinished = recoverUnfinishedUpdate(locks);
    noteChange(ledger);
    // The update it finished put other files under the names: the checks
    // are made again on what is there now.
    if (ledger.updateFinished) {
        games = findGamesAgain(locks);
        plan = checkRestore(directory, games);
    }
    question("Restore " + std::to_string(plan.games) + (plan.games == 1 ? " game" : " games") +
             " from " + platform::quotedName(directory) + "? ");
    if (sysop.answer() != 'Y') {
        lineEnd();
        writeString(standardOutput, "No modifications done.", 0);
        lineEnd();
        return;
    }
    lineEnd();
    ledger.restoredFrom = absolute(ledger, directory);
    noteChange(ledger);
    ledger.gamesRestored = restoreBackup(plan, locks);
    // Past the commit point: a Ctrl-C typed during the renames is no break.
    theConsole().ignoreBreaks();
    noteChange(ledger);
    endPastTheCommit(
        ledger, "Modifications done.", [&] { sysop.restored(ledger); },
        stderrLine::outputLostAfterRestore);
}

}  // namespace chronofix
