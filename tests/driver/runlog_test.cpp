// The one description of a run that the summary line and the system log line
// both give: the same words for the directory, the shift and the record
// files, each line in its own form.
#include "driver/runlog.h"

#include <gtest/gtest.h>

#include <string>

namespace chronofix {
namespace {

// One row gives a ledger and the text expected in each form. The tables below fill the fields by
// position, so a new or moved field means changing every row.
struct Case {
    const char* what;
    RunLedger ledger;
    int exitCode;
    // Reaches only the summary: check() leaves it out of the log call, so the row "nothing to add"
    // expects "(the clock is behind)" in one text and not in the other.
    const char* why;
    const char* summary;
    const char* log;
};

// days and games together choose the wording: no days gives "no game shifted", days with 0 games
// gives "the shift by 3.0000 days not finished", and days with 2 games gives "3.0000 days added to
// 2 games".
RunLedger ledgerOf(bool updateFinished, int records, std::optional<WideReal> days, int games) {
    RunLedger ledger;
    ledger.updateFinished = updateFinished;
    ledger.recordFilesRemoved = records;
    ledger.days = days;
    ledger.gamesShifted = games;
    return ledger;
}

void check(const Case& c) {
    // The exit code goes in here too, but no expected summary shows it: the row with 162 ends at
    // the record files.
    EXPECT_EQ(describeRun(c.ledger, "/bbs/doors/vnt", RunLine::summary, c.exitCode, c.why),
              c.summary)
        << c.what;
    EXPECT_EQ(describeRun(c.ledger, "/bbs/doors/vnt", RunLine::log, c.exitCode), c.log) << c.what;
}

TEST(RunDescription, TheSummaryAndTheLogTellTheSameRun) {
    const Case cases[] = {
        {"a shift", ledgerOf(false, 2, 3.0L, 2), 0, "",
         "'/bbs/doors/vnt': 3.0000 days added to 2 games; 2 record files removed",
         "'/bbs/doors/vnt': 3.0000 days added to 2 games, 2 record files removed, exit 0"},
        {"one of each", ledgerOf(false, 1, 0.5L, 1), 0, "",
         "'/bbs/doors/vnt': 0.5000 days added to 1 game; 1 record file removed",
         "'/bbs/doors/vnt': 0.5000 days added to 1 game, 1 record file removed, exit 0"},
        {"nothing to add", ledgerOf(false, 0, std::nullopt, 0), 0, "the clock is behind",
         "'/bbs/doors/vnt': no game shifted (the clock is behind); 0 record files removed",
         "'/bbs/doors/vnt': no game shifted, 0 record files removed, exit 0"},
        {"cut after the questions", ledgerOf(false, 2, 3.0L, 0), 162, "",
         "'/bbs/doors/vnt': the shift by 3.0000 days not finished; 2 record files removed",
         "'/bbs/doors/vnt': the shift by 3.0000 days not finished, 2 record files removed, "
         "exit 162"},
        // The summary of a run tells only what it did itself.
        {"after a finished update", ledgerOf(true, 0, 4.0L, 2), 0, "",
         "'/bbs/doors/vnt': 4.0000 days added to 2 games; 0 record files removed",
         "'/bbs/doors/vnt': an earlier run's unfinished update finished, 4.0000 days added to 2 "
         "games, 0 record files removed, exit 0"},
    };
    for (const Case& c : cases) check(c);
}

// Here games of 0 stands for a restore that did not finish, the counterpart of days set with no
// game shifted in ledgerOf().
RunLedger restoreOf(bool updateFinished, int games) {
    RunLedger ledger;
    ledger.updateFinished = updateFinished;
    // The expected texts repeat this path letter for letter, so both change together.
    ledger.restoredFrom = "/var/backups/vnt/2026-12-22-060000";
    ledger.gamesRestored = games;
    return ledger;
}

TEST(RunDescription, ARestoreSaysHowManyGamesFromWhere) {
    const Case cases[] = {
        {"a restore", restoreOf(false, 3), 0, "",
         "'/bbs/doors/vnt': restored 3 games from '/var/backups/vnt/2026-12-22-060000'",
         "'/bbs/doors/vnt': restored 3 games from '/var/backups/vnt/2026-12-22-060000', exit 0"},
        {"cut short", restoreOf(false, 0), 5, "",
         "'/bbs/doors/vnt': the restore from '/var/backups/vnt/2026-12-22-060000' not finished",
         "'/bbs/doors/vnt': the restore from '/var/backups/vnt/2026-12-22-060000' not "
         "finished, exit 5"},
        {"after a finished update", restoreOf(true, 1), 0, "",
         "'/bbs/doors/vnt': restored 1 game from '/var/backups/vnt/2026-12-22-060000'",
         "'/bbs/doors/vnt': an earlier run's unfinished update finished, restored 1 game from "
         "'/var/backups/vnt/2026-12-22-060000', exit 0"},
    };
    for (const Case& c : cases) check(c);
    // A restore cut short before its first counted game must still count as a change, though its
    // count is 0.
    EXPECT_TRUE(restoreOf(false, 0).changed());
}

TEST(RunDescription, ADirectoryFromOutsideIsQuoted) {
    const RunLedger ledger = ledgerOf(false, 0, std::nullopt, 0);
    // The hex escape ends at the bracket, which is no hex digit, so the name holds a real ESC byte
    // followed by "[2J", the sequence that clears a terminal.
    const std::string line = describeRun(ledger, "/tmp/x\x1b[2J", RunLine::log, 0);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // alone. The doubled backslash expects the ESC byte as four printable characters.
    EXPECT_EQ(line.rfind("'/tmp/x\\x1b[2J': ", 0), 0U) << line;
}

}  // namespace
}  // namespace chronofix
