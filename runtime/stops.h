// How a run can end and what it says on standard error, in one place: what
// each failure number means, every exit code that is no failure number, and
// every line for standard error with the code it goes with. A line is whole
// but for its line end; names from outside are quoted here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace chronofix {

namespace transaction {
struct RecoveryFinding;
}

// The games are numbered 1 to lastGameNumber: VNT01.DAT ... VNT255.DAT.
inline constexpr std::int16_t lastGameNumber = 255;

// "" for a number that is no failure of the run.
std::string_view failureMeaning(int number);

// The failure numbers that the run's own code stops with or looks for (the
// system's errors are mapped to theirs in platform/errors.cpp).
namespace failure {
inline constexpr std::uint8_t tooManyOpenFiles = 4;
inline constexpr std::uint8_t accessDenied = 5;
inline constexpr std::uint8_t diskFull = 101;  // a block could not be written whole
inline constexpr std::uint8_t notAssigned = 102;
inline constexpr std::uint8_t notOpen = 103;
inline constexpr std::uint8_t notOpenForReading = 104;
inline constexpr std::uint8_t notOpenForWriting = 105;
inline constexpr std::uint8_t invalidNumber = 106;
inline constexpr std::uint8_t rangeError = 201;
inline constexpr std::uint8_t realOverflow = 205;
inline constexpr std::uint8_t invalidOperation = 207;
}  // namespace failure

// The exit codes that are no failure number. The codes from 64 up are those
// of a run refused before it changed anything (but 66, which also ends a run
// that found nothing to shift), so that a script can tell each refusal.
inline constexpr std::uint16_t noTerminalExit = 1;
inline constexpr std::uint16_t writeErrorExit = 1;  // --help or --version not written whole
inline constexpr std::uint16_t usageExit = 2;
inline constexpr std::uint16_t nameClashExit = 65;
// No game at all, none left by the update pass, none to mark or catch up: no
// game was shifted, which a boot script must tell from a shift.
inline constexpr std::uint16_t noGameExit = 66;
inline constexpr std::uint16_t noMarkExit = 69;
inline constexpr std::uint16_t backupTakenExit = 73;
inline constexpr std::uint16_t unfinishedUpdateRefusedExit = 74;
inline constexpr std::uint16_t directoryBusyExit = 75;
inline constexpr std::uint16_t gameChangedExit = 76;
inline constexpr std::uint16_t untrustedMarkExit = 77;
// The mark is later than the clock: the clock is not set, or was set back.
inline constexpr std::uint16_t clockBehindMarkExit = 71;
// Something under the lock file's name that is no plain file of its own.
inline constexpr std::uint16_t oddLockFileExit = 72;
inline constexpr std::uint16_t ownershipExit = 78;
// --restore DIR: the backup is no whole backup of this directory, or does not
// hold what its manifest lists.
inline constexpr std::uint16_t backupNotRestorableExit = 80;
// --restore DIR: the game directory holds what a restore may not replace (a
// link, a directory, another odd file) or a game file the backup does not.
inline constexpr std::uint16_t restoreRefusedExit = 81;
inline constexpr std::uint16_t userBreakExit = 255;

// ---- The door in play, and the record files a run removed (one block) ----
// Another program holds a game file open: the door is in play; nothing touched.
inline constexpr std::uint16_t gameInPlayExit = 79;

// ---- A system whose layer makes no change yet ----
// A shift, --mark or a catch-up on a system whose platform layer gives what a
// report needs only (Windows, for now); nothing touched.
inline constexpr std::uint16_t notAvailableExit = 70;

// The lines, by the code they end the run with.
namespace stderrLine {

// usageExit
std::string usage(std::string_view what);
std::string cannotWorkIn(std::string_view directory, std::string_view reason);
// writeErrorExit
std::string writeError(std::string_view reason);
// noTerminalExit, or failure 4 when no file handle was free for it.
std::string noTerminal(int error);
// notAvailableExit: `system` names the system.
std::string notAvailableOn(std::string_view system);
// Ends nothing: operands are ignored.
std::string ignoredOperands(const std::vector<std::string>& operands);

// nameClashExit: the names of one game file in the directory, in byte order.
std::string nameClash(const std::vector<std::string>& names, bool dataFile,
                      std::int16_t gameNumber);
// directoryBusyExit
std::string directoryBusy(std::string_view directory);
std::string updateDirectoryBusy(std::string_view game);
// ownershipExit: which of the owner and group this run keeps.
std::string ownership(std::string_view name, unsigned owner, unsigned group, bool keepsOwner,
                      bool keepsGroup);
// backupTakenExit
std::string backupTaken(std::string_view directory, std::string_view name);
std::string backupUntrusted(std::string_view directory);
// After the commit point, where the run still ends with 0.
std::string outputLostAfterShift(int failure);
// unfinishedUpdateRefusedExit, for --mark
std::string markWaitsForUpdate(std::string_view journal);
// gameChangedExit
std::string gameChanged(std::string_view game);
// A file of the run's update that its clean-up could not remove.
std::string leftBehind(std::string_view file, int failure);
// A file of a backup that failed, or of an old one pruned, that could not
// be removed: no run removes what is not a whole backup.
std::string backupLeft(std::string_view file, int failure);
// An old backup beyond --keep whose removal failed: whole still, or without
// its manifest (then no run removes it).
std::string oldBackupLeft(std::string_view path, int failure);
// unfinishedUpdateRefusedExit: the journal's refusal, as the recovery found it,
// without the program's name (--report shows it too).
std::string journalRefusal(const transaction::RecoveryFinding& found);
// noGameExit
std::string noGameWithEvent(std::string_view directory, std::string_view recordFiles);
std::string noGameLeft(int gamesRead);
std::string noGameFiles(std::string_view directory, std::string_view purpose);
std::string noGameFilesToMark(std::string_view directory);
// noMarkExit
std::string noMark(std::string_view directory, std::string_view markName);
// untrustedMarkExit: `refusal` ends a sentence about the mark.
std::string untrustedMark(std::string_view markName, std::string_view refusal);

// With the failure number of the call that failed (5 for two names of one
// file, or a link that a run as root does not follow).
std::string sharedFile(std::string_view first, std::string_view second);
std::string untrustedLink(std::string_view name);
std::string replacedWhileRewritten(std::string_view name);
std::string changedWhileRewritten(std::string_view name);
// `updateFinished`: the run had finished an earlier run's update first.
std::string backupFailed(std::string_view directory, bool updateFinished = false);
std::string renameFailed(std::string_view game);
// Ends nothing: the games are shifted, but what came after the renames (the
// directory's flush, the record's removal) failed.
std::string commitNotDurable(std::string_view file, int failure, std::string_view journal);
std::string journalAppeared();
// A text as a line of its own: what a stop was about (written after
// "Runtime error ..."), a refusal shown elsewhere too.
std::string named(std::string_view text);
// What a failing lock was about: the directory, and the link of a game
// that leads there when it is not the game directory; `refused` when the
// system refused this run the lock file (whom to run as is then the remedy).
// Like every RunEnd's `about`, without the program's name.
std::string lockFailed(std::string_view directory, std::string_view link, std::string_view reason,
                       bool refused);
// oddLockFileExit
std::string oddLockFile(std::string_view directory, std::string_view link);
// directoryBusyExit, for the directory a game's link leads to.
std::string linkedDirectoryBusy(std::string_view directory, std::string_view link);
// A failure of a game's new file (its staging, a write, its flush): the
// game named, before the update is abandoned.
std::string newFileFailed(std::string_view game, int number);
// A failure of a call on a file the run keeps beside the games (the mark),
// before it changed anything.
std::string ownFileFailed(std::string_view name, int number);
// A failure of the recovery of an earlier run's update, or of the removal of
// what a dead run left, before this run changed anything.
std::string recoveryFailed(std::string_view journal, int number);
// A game that is another file than the scan found, met before anything was
// written for it.
std::string replacedSinceFound(std::string_view game);
// The same as lockFailed for the directory of a file a game's link names, which the update
// locks before it writes there; `busy` when another run holds it.
std::string linkedDirectoryNotLocked(std::string_view game, std::string_view reason, bool oddFile,
                                     bool busy);

// Ends nothing: said before the run's other lines.
std::string updatePending();
std::string updateFinished(int games);
// How a refusal's line ends when it changed nothing, and how it ends instead
// once the run has finished an earlier run's update.
inline constexpr const char* unchangedEndings[] = {"; nothing was changed",
                                                   "; no game was changed"};
inline constexpr const char* nothingMoreChanged =
    "; nothing more was changed (an earlier run's update was finished first)";
std::string unrenamedRecordRemoved(std::string_view journal);
// untrustedMarkExit: a mark that a shift could not move with the games.
std::string markNotReplaceable(std::string_view markName, std::string_view why);
// clockBehindMarkExit: the mark is later than the clock.
std::string markAheadOfClock(std::string_view markName, std::string_view markedAt,
                             std::string_view now);

// ---- Whole backups (--backup DIR, --backups ROOT) ----
// backupTakenExit: DIR holds a backup already, whole (its manifest is there)
// or cut short (its manifest in the making, never finished).
std::string backupWhole(std::string_view directory, std::string_view manifest);
std::string backupIncomplete(std::string_view directory, std::string_view manifest);
// backupTakenExit: ROOT is a link, or not the run's user's own alone.
std::string backupRootUntrusted(std::string_view root);

// ---- The door in play, and the record files a run removed (one block) ----
// gameInPlayExit: `name` and `others` more game files open in another program.
std::string gameInPlay(std::string_view name, std::size_t others);
// Ends nothing: a run that removed record files and shifted no game says so
// last; `earlierUpdate` when it finished an earlier run's update first.
std::string recordFilesRemovedOnly(int removed, bool earlierUpdate);
// The same once the update pass has begun, whose own lines tell what became
// of the games.
std::string recordFilesRemovedBeforeUpdate(int removed);
// noGameExit, for --report: no game file in `directory`, or (`anyGameFile`)
// none with an event daynum.
std::string noGameToReport(std::string_view directory, bool anyGameFile);

// ---- A restore (--restore DIR) ----
// backupNotRestorableExit
std::string restoreNoBackup(std::string_view directory, std::string_view manifest);
std::string restoreIncomplete(std::string_view directory, std::string_view manifest);
std::string restoreUntrusted(std::string_view directory);
std::string restoreOtherDirectory(std::string_view directory, std::string_view from);
// `why` ends a sentence about the file `name` of the backup.
std::string restoreUnusableFile(std::string_view directory, std::string_view name,
                                std::string_view why);
std::string restoreNoGame(std::string_view directory);
// restoreRefusedExit: `why` ends a sentence about `name` in the game directory.
std::string restoreOddTarget(std::string_view name, std::string_view why);
std::string restoreNotInBackup(std::string_view name, std::string_view directory);
// After the restore: what the summary adds when standard output failed.
std::string outputLostAfterRestore(int failure);

}  // namespace stderrLine

}  // namespace chronofix
