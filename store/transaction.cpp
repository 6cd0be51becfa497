#include "store/transaction.h"

#include <string>

#include "platform/cleanup.h"
#include "platform/commitrecord.h"
#include "platform/process.h"
#include "platform/recovery.h"
#include "platform/replace.h"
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

bool allOf(std::string_view text, std::string_view allowed) {
    return !text.empty() && text.find_first_not_of(allowed) == std::string_view::npos;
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

}  // namespace

bool isGameTemporary(std::string_view name) {
    constexpr std::string_view mark = ".chronofix-";
    if (!name.starts_with('.')) return false;
    std::size_t at = name.rfind(mark);
    if (at == std::string_view::npos || at < 1) return false;
    std::string_view tail = name.substr(at + mark.size());
    bool random = tail.size() == platform::temporaryRandomDigits && allOf(tail, "0123456789abcdef");
    bool processNumber = tail.size() <= 10 && allOf(tail, "0123456789");
    return (random || processNumber) && isGameDataName(name.substr(1, at - 1));
}

void prepareStagedGames(platform::Workers& workers) {
    std::string concerned;
    platform::SystemError failure = platform::prepareReplacements(concerned, workers);
    if (failure.refusal == platform::Refusal::changed) {
        endWithNote("chronofix: " + concerned +
                        " was changed by another program after Chronofix read it; no game "
                        "was changed",
                    gameChangedExit);
    }
    stopOn(failure, concerned);
}

void commitStagedGames(platform::Workers& workers) {
    std::string concerned;
    bool leftForNextRun = false;
    platform::holdSignals();
    platform::SystemError failure =
        platform::commitReplacements(concerned, leftForNextRun, workers);
    if (failure) platform::releaseSignals();
    if (failure && leftForNextRun) {
        platform::keepNote(("chronofix: renaming the new " + concerned +
                            " into place failed, part of the games are shifted; run Chronofix "
                            "again in this directory to finish the update")
                               .c_str());
        recordIoFailure(platform::failureNumberOf(failure));
        ioCheck();
    }
    stopOn(failure, concerned);
}

void releaseAfterCommit() {
    platform::releaseSignals();
}

void recoverUnfinishedUpdate() {
    platform::RecoveryFinding found;
    platform::SystemError failure =
        platform::recoverUnfinishedUpdate(isGameTemporary, isGameDataName, found);
    if (!found.notWholeTemporary.empty()) {
        const char* why = found.foreign ? ", which is no temporary file Chronofix makes for it"
                                        : ", which is not whole";
        endWithNote(std::string("chronofix: ") + platform::commitRecordName +
                        ", left by a run stopped among its renames, lists " +
                        found.notWholeTemporary + " for " + found.notWholeGame + why +
                        "; nothing was changed (keep a copy of the directory before you "
                        "remove the record)",
                    unfinishedUpdateRefusedExit);
    }
    stopOn(failure, platform::commitRecordName);
    if (found.recordWhole) {
        std::string line = "chronofix: finished the update of " + std::to_string(found.listed) +
                           " games that an earlier run left unfinished";
        platform::keepLeadingNote(line.c_str());
    }
}

}  // namespace chronofix
