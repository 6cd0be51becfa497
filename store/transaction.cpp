#include "store/transaction.h"

#include <string>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/journal.h"
#include "platform/names.h"
#include "platform/process.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"
#include "store/gamefiles.h"
#include "store/refusals.h"

namespace chronofix {

namespace {

constexpr std::int16_t lastGame = 255;

bool sameButCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool isGameDataName(std::string_view name) {
    for (std::int16_t n = 1; n <= lastGame; ++n) {
        if (sameButCase(name, gameDataFileName(n))) return true;
    }
    return false;
}

std::string quoted(std::string_view name) {
    return platform::quotedName(name);
}

[[noreturn]] void endWithNote(const std::string& note, std::uint16_t exitCode) {
    platform::keepNote(note.c_str());
    endRun(exitCode);
}

void stopOn(const platform::SystemError& failure, const std::string& concerned,
            SourceLocation where = SourceLocation::current()) {
    if (!failure) return;
    recordRefusal(failure, concerned.empty() ? std::string_view(".") : concerned);
    ioCheck(where);
}

const std::string record = platform::quotedName(platform::journalName);

// What the next step is after a refusal that changed nothing. No remedy that
// drops the journal while some games are renamed: that leaves a mixed set.
const std::string restore =
    "put every game back from a backup made before that run, then "
    "remove " +
    record + " and the temporary files it lists";

std::string refusalLine(const platform::RecoveryFinding& f) {
    using platform::JournalRefusal;
    const std::string lists = record + ", left by a run stopped among its renames, lists " +
                              quoted(f.file) + " for " + quoted(f.game);
    switch (f.refusal) {
        case JournalRefusal::oddRecord:
            return record +
                   " is no commit record Chronofix writes (not a regular file, or larger than "
                   "any record); nothing was changed; remove it if no run of Chronofix left it";
        case JournalRefusal::foreignRecord:
            return record + " belongs to " + platform::userName(f.recordOwner) +
                   ", neither the user of this run nor the owner of " + quoted(f.game) +
                   "; nothing was changed; if that user left it, let him run Chronofix here, "
                   "or remove it";
        case JournalRefusal::foreignEntry:
            return lists +
                   ", which is no temporary file Chronofix makes for it; nothing was changed; "
                   "remove " +
                   record + " if no run of Chronofix left it";
        case JournalRefusal::oddTemporary:
            return lists +
                   ", which is not a regular file with the owner, group and mode of the game; "
                   "nothing was changed; remove " +
                   quoted(f.file) + " and " + record + " if no run of Chronofix left them";
        case JournalRefusal::notWhole:
            return lists +
                   ", which is missing or does not hold the bytes the record gives; "
                   "nothing was changed" +
                   restore;
        case JournalRefusal::gameChanged:
            return quoted(f.game) + " was changed since a run stopped among its renames left " +
                   record +
                   ", and finishing that update would overwrite the change; nothing was "
                   "changed; to go on, " +
                   restore;
        case JournalRefusal::gameRemoved:
            return quoted(f.game) + " was removed since a run stopped among its renames left " +
                   record +
                   "; nothing was changed; put it back as it was to let the next run "
                   "finish the update" +
                   restore;
        case JournalRefusal::directoryBusy:
        case JournalRefusal::none:
            break;
    }
    return {};
}

}  // namespace

bool isGameTemporary(std::string_view name) {
    std::string base;
    return platform::isTemporaryName(name, base) && isGameDataName(base);
}

void prepareStagedGames(platform::Update& update) {
    std::string concerned;
    platform::SystemError failure = update.prepare(concerned);
    if (failure.refusal == platform::Refusal::changed) {
        endWithNote("chronofix: " + quoted(concerned) +
                        " was changed by another program after Chronofix read it; no game "
                        "was changed",
                    gameChangedExit);
    }
    stopOn(failure, concerned);
}

void commitStagedGames(platform::Update& update) {
    std::string concerned;
    bool leftForNextRun = false;
    platform::SystemError failure = update.commit(concerned, leftForNextRun);
    if (!failure) return;
    if (leftForNextRun) {
        platform::keepNote(("chronofix: renaming the new " + quoted(concerned) +
                            " into place failed, part of the games are shifted; run Chronofix "
                            "again in this directory to finish the update")
                               .c_str());
        recordIoFailure(platform::failureNumberOf(failure));
        ioCheck();
    }
    if (failure.refusal == platform::Refusal::changed) {
        endWithNote("chronofix: " + quoted(concerned) +
                        " was changed by another program after Chronofix read it; no game "
                        "was changed",
                    gameChangedExit);
    }
    if (failure.error == EEXIST && failure.call == platform::Call::create) {
        platform::keepNote(("chronofix: " + record +
                            " appeared while Chronofix was writing its own (another program "
                            "made it); no game was changed; remove it if no run of Chronofix "
                            "left it")
                               .c_str());
        recordIoFailure(platform::failureNumberOf(failure));
        ioCheck();
    }
    stopOn(failure, concerned);
}

void releaseAfterCommit() {
    platform::releaseAfterCommit();
}

void notePendingUpdate() {
    if (!platform::journalPresent()) return;
    platform::keepLeadingNote(("chronofix: an update that an earlier run left unfinished is "
                               "pending here (" +
                               record + "); a run that refuses leaves it as it is")
                                  .c_str());
}

void recoverUnfinishedUpdate() {
    platform::RecoveryFinding found;
    platform::SystemError failure = platform::recoverUnfinishedUpdate(isGameDataName, true, found);
    // A refusal of the journal is the one line: it says the update is pending.
    if (found.refusal != platform::JournalRefusal::none) platform::dropLeadingNote();
    if (found.refusal == platform::JournalRefusal::directoryBusy) {
        endWithNote("chronofix: another run of Chronofix is at work in the directory of " +
                        quoted(found.game) + "; nothing was changed",
                    updateDirectoryBusyExit);
    }
    if (found.refusal != platform::JournalRefusal::none)
        endWithNote("chronofix: " + refusalLine(found), unfinishedUpdateRefusedExit);
    stopOn(failure, platform::journalName);
    // Nothing was pending after all, or a record never on the disk was dropped.
    platform::dropLeadingNote();
    if (found.recordWhole) {
        std::string line = "chronofix: finished the update of " + std::to_string(found.listed) +
                           " games that an earlier run left unfinished";
        platform::keepLeadingNote(line.c_str());
    }
}

std::string pendingUpdateLine() {
    platform::RecoveryFinding found;
    platform::SystemError failure = platform::recoverUnfinishedUpdate(isGameDataName, false, found);
    if (!found.recordFound) return {};
    const std::string pending =
        "An update that an earlier run left unfinished is pending (" + record + "): ";
    if (failure)
        return pending + "it could not be read (failure " +
               std::to_string(platform::failureNumberOf(failure)) +
               "); the next run will stop on it.";
    if (found.refusal != platform::JournalRefusal::none)
        return pending + "the next run will change nothing and refuse: " + refusalLine(found) + ".";
    if (!found.recordWhole)
        return pending +
               "it was never written whole, so no game was renamed; the next run "
               "will remove it.";
    return pending + "the next run will first finish it (" + std::to_string(found.toRename) +
           " of its " + std::to_string(found.listed) +
           " games still to be renamed), and only then read the games; the figures here are "
           "those of the games as they are now.";
}

}  // namespace chronofix
