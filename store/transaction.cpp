/*
 * Turns the outcomes of the transaction calls into notes on standard error and exit codes. Each
 * wrapper passes in a string or finding for the call to fill, then sorts the returned failure by
 * kind: changed games and journal refusals get exit codes of their own, and the rest go through
 * stopOn inside explainFailure. The recovery at the start comes first, then prepare, commit and
 * release in that order. The start-up functions share the leading note: notePendingUpdate sets it,
 * and recoverUnfinishedUpdate drops or replaces it.
 */
#include "store/transaction.h"

#include <string>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/names.h"
#include "platform/process.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "store/gamefiles.h"
#include "store/mark.h"
#include "store/refusals.h"
#include "transaction/journal.h"

namespace chronofix {

namespace {

// Folds only the ASCII letters A to Z, whatever the locale: 'V' (86) becomes 'v' (118), so
// "VNT07.DAT" equals "vnt07.dat". Other bytes must match exactly. The length test also keeps b[i]
// in range.
bool sameButCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// Does nothing on success, so callers need no test of their own. The default argument is evaluated
// at the call, so the stop carries the caller's place.
void stopOn(const platform::SystemError& failure, const std::string& concerned,
            SourceLocation where = SourceLocation::current()) {
    if (!failure) return;
    stopOnFailure(noteRefusal(failure, concerned.empty() ? std::string_view(".") : concerned),
                  where);
}

const std::string record = platform::quotedName(transaction::journalName);

// A directory flush names ".": the sysop is shown the game directory's name.
std::string shownName(const std::string& name) {
    return name == "." ? platform::workingDirectory() : name;
}

}  // namespace

// Compares with each name the program itself would build, from 1 to lastGameNumber, instead of
// parsing digits. A differently padded number such as "VNT7.DAT" is therefore no game name.
bool isGameDataName(std::string_view name) {
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        if (sameButCase(name, gameDataFileName(n))) return true;
    }
    return false;
}

bool isGameRecordName(std::string_view name) {
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        if (sameButCase(name, gameRecordFileName(n))) return true;
    }
    return false;
}

// The callback captures nothing, so an update may keep it for as long as it lives. It only adds a
// note and does not itself stop the run.
transaction::LeftBehind leftBehindTold() {
    return [](const std::string& file, const platform::SystemError& failure) {
        platform::addLeftoverNote(
            stderrLine::leftBehind(shownName(file), platform::failureNumberOf(failure)).c_str());
    };
}

void prepareStagedGames(transaction::Update& update) {
    std::string concerned;
    platform::SystemError failure = update.prepare(concerned);
    // Split off before the general path because it ends with gameChangedExit, not with the
    // failure's own number.
    if (failure.refusal == platform::Refusal::changed) {
        refuseRun(stderrLine::gameChanged(concerned), gameChangedExit);
    }
    // A flush or close of a game's new file that failed names that game (a
    // refusal has its own note).
    const bool named = failure.refusal == platform::Refusal::none && !concerned.empty();
    // When failure is clear, stopOn returns at once and the function ends normally, which is the
    // only case in which a commit may follow.
    explainFailure([&] { stopOn(failure, concerned); },
                   [&](const RunEnd& end) {
                       return named ? stderrLine::newFileFailed(shownName(concerned), end.exitCode)
                                    : std::string();
                   });
}

void commitStagedGames(transaction::Update& update) {
    std::string concerned;
    bool leftForNextRun = false;
    platform::SystemError failure = update.commit(concerned, leftForNextRun);
    // A late failure comes after a successful commit, so it is only noted and the run goes on.
    if (!failure) {
        std::string file;
        if (platform::SystemError late = update.lateFailure(file)) {
            platform::keepNote(stderrLine::commitNotDurable(shownName(file),
                                                            platform::failureNumberOf(late),
                                                            transaction::journalName)
                                   .c_str());
        }
        return;
    }
    // Tested before the kind of failure: once the update is left for the next run, a game may
    // already be renamed, and the lines below are for games still as they were.
    if (leftForNextRun) {
        platform::keepNote(stderrLine::renameFailed(concerned).c_str());
        stopOnFailure(failure);
    }
    if (failure.refusal == platform::Refusal::changed) {
        refuseRun(stderrLine::gameChanged(concerned), gameChangedExit);
    }
    // Both halves matter: EEXIST from a call other than create is not about the journal's name
    // being taken, and falls through to the general line.
    if (failure.error == EEXIST && failure.call == platform::Call::create) {
        platform::keepNote(stderrLine::journalAppeared().c_str());
        stopOnFailure(failure);
    }
    // The journal's write or the first rename: the file it was about named.
    const bool named = failure.refusal == platform::Refusal::none;
    // An empty name here means the journal itself.
    const std::string file =
        concerned.empty() ? std::string(transaction::journalName) : shownName(concerned);
    explainFailure([&] { stopOn(failure, concerned); },
                   [&](const RunEnd& end) {
                       return named ? stderrLine::newFileFailed(file, end.exitCode) : std::string();
                   });
}

void releaseAfterCommit() {
    transaction::releaseAfterCommit();
}

// Looks only for the journal's presence, not its content, so one that the recovery later refuses
// is announced too.
void notePendingUpdate() {
    if (!transaction::journalPresent()) return;
    platform::keepLeadingNote(stderrLine::updatePending().c_str());
}

bool recoverUnfinishedUpdate(platform::DirectoryLocks& locks) {
    transaction::RecoveryFinding found;
    platform::SystemError failure = transaction::recoverUnfinishedUpdate(
        isGameDataName, markFileName, &locks, found, isGameRecordName);
    // A refusal of the journal is the one line: it says the update is pending.
    if (found.refusal != transaction::JournalRefusal::none) platform::dropLeadingNote();
    // A busy directory is separated from the other refusals because it has its own exit code and
    // its line names found.game.
    if (found.refusal == transaction::JournalRefusal::directoryBusy) {
        refuseRun(stderrLine::updateDirectoryBusy(found.game), directoryBusyExit);
    }
    if (found.refusal != transaction::JournalRefusal::none)
        refuseRun(stderrLine::named(stderrLine::journalRefusal(found)),
                  unfinishedUpdateRefusedExit);
    // A call that failed in the recovery or the clean-up of a dead run's
    // files: the record is named (a refusal has its own line).
    explainFailure([&] { stopOn(failure, transaction::journalName); },
                   [&](const RunEnd& end) {
                       return failure.refusal == platform::Refusal::none
                                  ? stderrLine::recoveryFailed(transaction::journalName,
                                                               end.exitCode)
                                  : std::string();
                   });
    // Nothing was pending after all, or a record never on the disk was dropped.
    platform::dropLeadingNote();
    // Tested before recordWhole, so a record whose renames never began returns false even if it
    // was written whole.
    if (found.nothingRenamed) {
        platform::keepLeadingNote(
            stderrLine::unrenamedRecordRemoved(transaction::journalName).c_str());
        return false;
    }
    if (found.recordWhole) {
        platform::keepLeadingNote(
            stderrLine::updateFinished(static_cast<int>(found.games)).c_str());
        // Games were changed now: a later refusal says what it left as it was.
        for (const char* unchanged : stderrLine::unchangedEndings)
            platform::amendLaterNotes(unchanged, stderrLine::nothingMoreChanged);
    }
    // False covers both no journal at all and a record that was never whole.
    return found.recordWhole;
}

// Makes the same call as the run's recovery, with the same name tests but null locks, and words
// the finding as what the next run will do.
std::string pendingUpdateLine() {
    transaction::RecoveryFinding found;
    platform::SystemError failure = transaction::recoverUnfinishedUpdate(
        isGameDataName, markFileName, nullptr, found, isGameRecordName);
    // Comes before the failure test, so a failure without a record also gives an empty string.
    if (!found.recordFound) return {};
    const std::string pending =
        "An update that an earlier run left unfinished is pending (" + record + "): ";
    if (failure)
        return pending + "it could not be read (failure " +
               std::to_string(platform::failureNumberOf(failure)) +
               "); the next run will stop on it.";
    if (found.refusal != transaction::JournalRefusal::none)
        return pending +
               "the next run will change nothing and refuse: " + stderrLine::journalRefusal(found) +
               ".";
    if (found.nothingRenamed)
        return pending +
               "its temporary files are gone and every file it lists still holds the bytes "
               "read, so no game was renamed; the next run will remove it.";
    if (!found.recordWhole)
        return pending +
               "it was never written whole, so no game was renamed; the next run "
               "will remove it.";
    // With toRename 2 and listed 4 this reads "2 of its 4 renames still to be made".
    return pending + "the next run will first finish it (" + std::to_string(found.toRename) +
           " of its " + std::to_string(found.listed) +
           " renames still to be made), and only then read the games; the figures here are "
           "those of the games as they are now.";
}

}  // namespace chronofix
