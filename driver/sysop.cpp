/*
 * Settles the run's questions from the answers given beforehand or, where one is missing, from the
 * sysop, and writes the lines that end a run. A null console_ means plain lines on standard
 * output; given answers are echoed there as if typed. The summaries take their words from
 * describeRun, so they match the system log's line. endPastTheCommit closes a run whose changes
 * are already in place, where a failed write is noted instead of ending the run.
 */
#include "driver/sysop.h"

#include <string>

#include "console/plainlines.h"
#include "driver/elapsed.h"
#include "driver/passes.h"
#include "driver/runlog.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/names.h"
#include "runtime/numbertext.h"
#include "runtime/readvalues.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "runtime/textfile.h"
#include "store/transaction.h"

namespace chronofix {

void Sysop::clearToLineEnd() {
    if (console_ != nullptr) console_->clearToLineEnd();
}

std::uint8_t Sysop::answer() {
    // Nothing tests console_ here, so a Sysop built without a console must carry yes. The key is
    // upper-cased, so callers compare with 'Y' alone.
    if (!given_.yes) return upperAscii(console_->nextKey());
    writeChar(standardOutput, 'Y', 0);
    endStatement(standardOutput);
    ioCheck(standardOutput);
    return 'Y';
}

// Typed, the number is read as the game reads a line; given, it was read so
// at the start, and is shown as if typed. The whole days since the latest
// event are rounded down, so that no event is moved past now.
std::optional<Real6> Sysop::daysToAdd(Real6 today, const Extremes& extremes) {
    if (!given_.days) {
        return explainFailure(
            [] {
                WideReal typed = readReal(standardInput);
                // Converted before skipLine, so a number that does not fit ends the read here,
                // with the rest of its line not yet skipped.
                Real6 shift = wideToReal6(typed);
                skipLine(standardInput);
                ioCheck(standardInput);
                return shift;
            },
            [](const RunEnd& end) {
                const std::string typed = platform::quotedName(lastTokenOf(standardInput));
                if (end.exitCode == failure::invalidNumber)
                    return "days to add: not a number: " + typed;
                return "days to add: " + typed + " is too large for the game's number form";
            });
    }
    if (given_.days->elapsed) {
        const std::optional<WideReal> days = wholeDaysSinceLastEvent(real6ToWide(today), extremes);
        if (!days) {
            writeString(standardOutput, "none: ", 0);
            writeString(standardOutput, nothingToAddReason(extremes), 0);
            writeLineEnd(standardOutput);
            ioCheck(standardOutput);
            // No value tells the caller that there is nothing to add; it is not a failure.
            return std::nullopt;
        }
        writeReal(standardOutput, *days, 0, 0);
        writeString(standardOutput, " (the whole days since the last event)", 0);
        writeLineEnd(standardOutput);
        ioCheck(standardOutput);
        return wideToReal6(*days);
    }
    if (given_.days->downtime) {
        const std::optional<WideReal> days =
            wholeDaysOfDowntime(given_.days->since, real6ToWide(today), extremes);
        if (!days) {
            writeString(standardOutput, "none: ", 0);
            writeString(standardOutput, noWholeDayOfDowntime, 0);
            writeLineEnd(standardOutput);
            ioCheck(standardOutput);
            return std::nullopt;
        }
        // Kept in given_, so the downtime is shown and rounded below just as a number given
        // outright.
        given_.days->days = *days;
    }
    // Shown as it will be added: rounded to the game's own number form.
    const Real6 shift = wideToReal6(given_.days->days);
    writeReal(standardOutput, real6ToWide(shift), consoleFormWidth, consoleFormDecimals);
    writeLineEnd(standardOutput);
    ioCheck(standardOutput);
    return shift;
}

const char* Sysop::nothingToAdd(const Extremes& extremes) const {
    if (given_.days && given_.days->downtime) return noWholeDayOfDowntime;
    return nothingToAddReason(extremes);
}

namespace {

// The summary line: shown however quiet the run is. Unchecked, the caller
// takes what failed.
void writeSummaryLine(const std::string& text) {
    showPlainLines();
    writeString(standardOutput, "chronofix: " + text, 0);
    writeLineEnd(standardOutput);
}

void summaryLine(const std::string& text) {
    writeSummaryLine(text);
    ioCheck(standardOutput);
}

}  // namespace

void Sysop::shifted(const RunLedger& ledger) {
    // Returns with the output unchecked, since the games are already shifted: endPastTheCommit
    // collects the failure afterwards.
    if (console_ != nullptr) return;
    writeSummaryLine(describeRun(ledger, platform::workingDirectory(), RunLine::summary, 0));
}

void Sysop::restored(const RunLedger& ledger) {
    // Unlike shifted, this does not test console_, so a restore confirmed on the terminal gets its
    // summary line too.
    writeSummaryLine(describeRun(ledger, platform::workingDirectory(), RunLine::summary, 0));
}

void Sysop::notShifted(const char* why, const RunLedger& ledger) {
    if (console_ != nullptr) return;
    // The reason reaches the line only while ledger.days is unset, as "no game shifted (reason)".
    summaryLine(describeRun(ledger, platform::workingDirectory(), RunLine::summary, 0, why));
}

void Sysop::noGameFound(const RunLedger& ledger) {
    // With a console the run goes on to its normal end, exit code 0; without one it ends below
    // with noGameExit.
    if (console_ != nullptr) return;
    // The refusal's own line counts the record files removed.
    platform::dropClosingNote();
    refuseRun(stderrLine::noGameWithEvent(platform::workingDirectory(),
                                          recordFilesText(ledger.recordFilesRemoved)),
              noGameExit);
}

void endPastTheCommit(RunLedger& ledger, std::string_view closing,
                      const std::function<void()>& summary, std::string (*lost)(int)) {
    // Logged first, with exit code 0: this sets ledger.logged, so the later logRun call sends no
    // second line, whatever happens to the output below.
    logRun(ledger, 0);
    writeString(standardOutput, closing, 0);
    writeLineEnd(standardOutput);
    summary();
    releaseAfterCommit();
    // Covers both the closing line and the summary, as neither was checked when written.
    if (const std::uint16_t failure = takeFailure(standardOutput); failure != 0) {
        platform::keepNote(lost(failure).c_str());
    }
}

}  // namespace chronofix
