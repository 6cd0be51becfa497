#include "driver/runlog.h"

#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/names.h"
#include "platform/systemlog.h"
#include "runtime/numbertext.h"
#include "runtime/stops.h"

namespace chronofix {
namespace {

std::string counted(int n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string shiftText(const RunLedger& ledger, int exitCode, std::string_view why) {
    if (!ledger.days)
        return why.empty() ? "no game shifted" : "no game shifted (" + std::string(why) + ")";
    const std::string days = realText(*ledger.days, consoleFormDecimals) + " days";
    // Counted games outweigh a failing exit code: 2 games and exit 5 still read "added to 2
    // games". With none counted, only exit 0 reads as a finished shift, "added to 0 games".
    if (ledger.gamesShifted > 0 || exitCode == 0) {
        return days + " added to " + counted(ledger.gamesShifted, "game", "games");
    }
    // Cut short after the questions: before the commit no game changed, after
    // it the next run finishes the update.
    return "the shift by " + days + " not finished";
}

std::string restoreText(const RunLedger& ledger, int exitCode) {
    const std::string from = platform::quotedName(ledger.restoredFrom);
    if (ledger.gamesRestored > 0 || exitCode == 0)
        return "restored " + counted(ledger.gamesRestored, "game", "games") + " from " + from;
    // Before the commit nothing changed; after it the next run finishes it.
    return "the restore from " + from + " not finished";
}

std::string backupText(const std::string& backup) {
    return "backup in " + platform::quotedName(backup);
}

}  // namespace

std::string recordFilesText(int count) {
    return counted(count, "record file", "record files") + " removed";
}

std::string describeRun(const RunLedger& ledger, const std::string& directory, RunLine line,
                        int exitCode, std::string_view why) {
    const bool log = line != RunLine::summary;
    const char* separator = log ? ", " : "; ";
    std::string text = platform::quotedName(directory) + ": ";
    if (log && ledger.updateFinished) text += "an earlier run's unfinished update finished, ";
    if (!ledger.restoredFrom.empty()) {
        text += restoreText(ledger, exitCode);
    } else {
        text += shiftText(ledger, exitCode, why) + separator +
                recordFilesText(ledger.recordFilesRemoved);
    }
    if (!ledger.backup.empty()) text += separator + backupText(ledger.backup);
    if (line == RunLine::log) text += ", exit " + std::to_string(exitCode);
    return text;
}

const std::string& directoryOf(RunLedger& ledger) {
    if (ledger.directory.empty()) ledger.directory = platform::workingDirectory();
    return ledger.directory;
}

void logRun(RunLedger& ledger, int exitCode) {
    if (!ledger.changed() || ledger.logged) return;
    // Set before the line is sent, so that a later noteChange or logRun on this ledger does
    // nothing.
    ledger.logged = true;
    platform::logToSystem(exitCode == 0 ? platform::LogLevel::notice : platform::LogLevel::error,
                          describeRun(ledger, directoryOf(ledger), RunLine::log, exitCode));
}

namespace {

// Told last on standard error however the run ends until a game is shifted:
// the terminal's "No modifications done." and a failure's line say nothing of
// the record files gone.
void tellRemovals(const RunLedger& ledger) {
    if (ledger.recordFilesRemoved == 0 || ledger.gamesShifted > 0) {
        platform::dropClosingNote();
        return;
    }
    const std::string line =
        ledger.days
            ? stderrLine::recordFilesRemovedBeforeUpdate(ledger.recordFilesRemoved)
            : stderrLine::recordFilesRemovedOnly(ledger.recordFilesRemoved, ledger.updateFinished);
    platform::keepClosingNote(line.c_str());
}

}  // namespace

// A signal's end is no finished shift, unless games were counted shifted.
void noteChange(RunLedger& ledger) {
    tellRemovals(ledger);
    if (!ledger.changed() || ledger.logged) return;
    platform::keepLineForSignals(describeRun(ledger, directoryOf(ledger), RunLine::signal, 255));
}

}  // namespace chronofix
