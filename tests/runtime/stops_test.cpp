// The one list of how a run ends: exit codes a script can tell apart, and
// lines for standard error that each stay one line and quote every name
// that came from outside.
#include "runtime/stops.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "transaction/journal.h"
#include "platform/names.h"

namespace chronofix {
namespace {

// The failure numbers: the system's errors, the file errors, the device
// errors and the fatal ones.
constexpr std::pair<int, int> failureRanges[] = {{2, 18}, {100, 106}, {150, 162}, {200, 216}};

bool isFailureNumber(int code) {
    for (const auto& [low, high] : failureRanges) {
        if (code >= low && code <= high) return true;
    }
    return false;
}

// 66 is shared on purpose (no game was shifted, whichever way), 1 is the end
// of a run that had no terminal or could not show --help, and a usage error
// is 2 as in every command-line tool; every other refusal has its own code,
// so that a script can tell it.
TEST(ExitCodes, EveryRefusalHasACodeOfItsOwnOutsideTheFailureNumbers) {
    const std::map<std::string, int> refusals = {
        {"name clash", nameClashExit},
        {"no game", noGameExit},
        {"no mark", noMarkExit},
        {"backup taken", backupTakenExit},
        {"journal refused", unfinishedUpdateRefusedExit},
        {"directory busy", directoryBusyExit},
        {"game changed", gameChangedExit},
        {"untrusted mark", untrustedMarkExit},
        {"ownership", ownershipExit},
    };
    std::map<int, std::string> seen;
    for (const auto& [what, code] : refusals) {
        EXPECT_FALSE(isFailureNumber(code)) << what;
        EXPECT_GT(code, usageExit) << what;
        EXPECT_LT(code, userBreakExit) << what;
        auto [at, fresh] = seen.emplace(code, what);
        EXPECT_TRUE(fresh) << what << " and " << at->second << " share " << code;
    }
    EXPECT_FALSE(isFailureNumber(noTerminalExit));
}

TEST(ExitCodes, EveryFailureNumberWithAMeaningIsInItsRange) {
    for (int number = 0; number < 256; ++number) {
        if (failureMeaning(number).empty()) continue;
        EXPECT_TRUE(isFailureNumber(number)) << number;
    }
    // Every number the run's own code stops with is told in words.
    for (int number : {failure::tooManyOpenFiles, failure::accessDenied, failure::diskFull,
                       failure::notAssigned, failure::notOpen, failure::notOpenForReading,
                       failure::notOpenForWriting, failure::invalidNumber, failure::rangeError,
                       failure::realOverflow, failure::invalidOperation}) {
        EXPECT_FALSE(failureMeaning(number).empty()) << number;
    }
    EXPECT_EQ(failureMeaning(5), "access denied");
    EXPECT_EQ(failureMeaning(nameClashExit), "");
}

// A planted name holds an escape sequence: shown raw it would rewrite the
// sysop's terminal.
const std::string planted = "VNT01.DAT\x1b]0;owned\x07";

TEST(StandardErrorLines, EachIsOneLineNamingTheProgramAndQuotingWhatCameFromOutside) {
    const std::string shown = platform::quotedName(planted);
    transaction::RecoveryFinding refused;
    refused.refusal = transaction::JournalRefusal::foreignEntry;
    refused.file = planted;
    refused.game = "VNT02.DAT";
    const std::vector<std::pair<const char*, std::string>> lines = {
        {"cannot work in", stderrLine::cannotWorkIn(planted, "no such directory")},
        {"ignored", stderrLine::ignoredOperands({"a", planted})},
        {"name clash", stderrLine::nameClash({planted, "vnt01.dat"}, true, 1)},
        {"busy", stderrLine::updateDirectoryBusy(planted)},
        {"ownership", stderrLine::ownership(planted, 0, 0, false, true)},
        {"backup taken", stderrLine::backupTaken("keep", planted)},
        {"game changed", stderrLine::gameChanged(planted)},
        {"journal", stderrLine::named(stderrLine::journalRefusal(refused))},
        {"no game", stderrLine::noGameWithEvent(planted, "0 record files removed")},
        {"no game files", stderrLine::noGameFiles(planted, "to catch up")},
        {"no mark", stderrLine::noMark(planted, ".chronofix-mark")},
        {"shared", stderrLine::sharedFile("VNT01.DAT", planted)},
        {"link", stderrLine::untrustedLink(planted)},
        {"replaced", stderrLine::replacedWhileRewritten(planted)},
        {"changed", stderrLine::changedWhileRewritten(planted)},
        {"backup failed", stderrLine::backupFailed(planted)},
        {"backup failed after a recovery", stderrLine::backupFailed(planted, true)},
        {"backup whole", stderrLine::backupWhole(planted, ".chronofix-backup")},
        {"backup incomplete", stderrLine::backupIncomplete(planted, ".chronofix-backup")},
        {"backups untrusted", stderrLine::backupRootUntrusted(planted)},
        {"rename", stderrLine::renameFailed(planted)},
    };
    for (const auto& [what, line] : lines) {
        EXPECT_EQ(line.rfind("chronofix: ", 0), 0U) << what << ": " << line;
        EXPECT_EQ(line.find_first_of("\r\n\x1b\x07"), std::string::npos) << what;
        EXPECT_NE(line.find(shown), std::string::npos) << what << ": " << line;
    }
}

TEST(StandardErrorLines, TheJournalsRefusalIsShownByReportWithoutTheProgramsName) {
    transaction::RecoveryFinding none;
    EXPECT_EQ(stderrLine::journalRefusal(none), "");
    transaction::RecoveryFinding odd;
    odd.refusal = transaction::JournalRefusal::oddRecord;
    EXPECT_EQ(stderrLine::journalRefusal(odd).rfind("'.chronofix-commit' is no commit record", 0),
              0U);
}

// Every refusal of a journal reads as sentences: no remedy run into the
// text before it.
TEST(StandardErrorLines, EveryJournalRefusalReadsAsSeparateClauses) {
    using transaction::JournalRefusal;
    for (JournalRefusal kind :
         {JournalRefusal::oddRecord, JournalRefusal::foreignRecord, JournalRefusal::foreignEntry,
          JournalRefusal::oddTemporary, JournalRefusal::notWhole, JournalRefusal::gameChanged,
          JournalRefusal::gameRemoved}) {
        transaction::RecoveryFinding found;
        found.refusal = kind;
        found.file = ".VNT02.DAT.chronofix-0123456789ab";
        found.game = "VNT02.DAT";
        const std::string text = stderrLine::journalRefusal(found);
        SCOPED_TRACE(text);
        EXPECT_NE(text.find("nothing was changed"), std::string::npos);
        for (const char* runTogether : {"changedput", "updateput", "changedremove"}) {
            EXPECT_EQ(text.find(runTogether), std::string::npos);
        }
    }
}

}  // namespace
}  // namespace chronofix
