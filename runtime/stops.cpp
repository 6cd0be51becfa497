// What each failure number means, and every line the run writes on standard
// error, each beside the exit code it goes with (stops.h).
#include "runtime/stops.h"

#include <cstring>

#include "platform/attributes.h"
#include "platform/directory.h"
#include "platform/names.h"
#include "transaction/journal.h"

namespace chronofix {

namespace {

// Pairs one failure number with its short wording, which failureMeaning() below looks up and the
// stderrLine functions put into a longer sentence. The view points at a string literal, so it
// stays valid for the whole program and can be handed out without a copy.
struct Meaning {
    int number;
    std::string_view text;
};

// Looked up by a linear scan that stops at the first match, so the ascending order is for the
// reader only, but a number entered twice would never show its second text. The texts have no
// capital and no final stop because they are set inside other sentences, often in parentheses. A
// number named in the `failure` namespace of stops.h needs its row here to have a meaning.
constexpr Meaning meanings[] = {
    {2, "file not found"},
    {3, "path not found"},
    {4, "too many open files"},
    {5, "access denied"},
    {6, "invalid file handle"},
    {101, "disk full: a block could not be written whole"},
    {102, "file not named"},
    {103, "file not open"},
    {104, "file not open for reading"},
    {105, "file not open for writing"},
    {106, "not a valid number"},
    {152, "drive not ready"},
    {160, "device write fault"},
    {161, "device read fault"},
    {162, "general failure"},
    {201, "a value out of the range of its field"},
    {205, "a daynum too large for the game's number form"},
    {207, "invalid floating-point operation"},
};

}  // namespace

// The result views a literal of the table, so it outlives the call, and callers wrap it in
// std::string only because a std::string and a string_view cannot be joined with `+` here. For
// example 101 gives "disk full: a block could not be written whole".
std::string_view failureMeaning(int number) {
    for (const Meaning& m : meanings) {
        if (m.number == number) return m.text;
    }
    // An unlisted number is not an error: the empty view is the answer, and a caller can test for
    // it. A line built with such a number still comes out, with nothing where the reason would
    // stand.
    return "";
}

namespace stderrLine {

namespace {

// The one way names get their quotes in these lines, so that a change in platform::quotedName()
// reaches them all. Text such as a `reason` or a `why` is not passed through here; it is inserted
// as the caller gives it.
std::string quoted(std::string_view name) {
    return platform::quotedName(name);
}

// Puts the program's name in front and adds no line end, which is left to whoever writes the line.
// It returns a std::string so that the callers can go on with `+` and plain literals. The argument
// is copied during the call, so a temporary such as quoted(name) may be passed.
std::string line(std::string_view text) {
    return "chronofix: " + std::string(text);
}

// The journal's bare name, quoted, for the lines that take no journal argument. Lines with a
// `journal` parameter quote the text they are given instead.
std::string record() {
    return quoted(transaction::journalName);
}

// What the next step is after a refusal that changed nothing. No remedy that
// drops the journal while some games are renamed: that leaves a mixed set.
std::string restore() {
    // A clause without separator or final stop, meant to follow "to go on, " or "or else " in
    // journalRefusal(). The order in the sentence matters: the backup goes back first and the
    // record is removed last, since the record is what lists the temporary files to remove with
    // it.
    return "put every game back from a backup made before that run, then remove " + record() +
           " and the temporary files it lists";
}

// Gives "user:group" from the two numeric ids. ownership() uses it twice, for the file and for the
// run, so that both sides can be compared in the same form.
std::string ownerText(unsigned owner, unsigned group) {
    return platform::userName(owner) + ":" + platform::groupName(group);
}

// How a run that cannot keep an owner or group could run instead: as the
// owner (when that is no root too), as a member of the group, or as root.
std::string howToRun(unsigned owner, unsigned group, bool keepsOwner) {
    // The owner is looked at first, so when neither owner nor group can be kept the advice is the
    // one for the owner. With owner 0 the only advice is root, because "as the owner or as root"
    // would name the same user twice; with any other owner both are offered. The group advice is
    // reached only when the owner is kept.
    if (!keepsOwner) {
        if (owner == 0) return "run Chronofix as root";
        return "run Chronofix as " + platform::userName(owner) + " or as root";
    }
    return "run Chronofix as a member of group " + platform::groupName(group) + " or as root";
}

}  // namespace

// `what` has to be a clause without final punctuation, because the hint is joined to it with a
// semicolon.
std::string usage(std::string_view what) {
    return line(what) + "; try 'chronofix --help'";
}

std::string cannotWorkIn(std::string_view directory, std::string_view reason) {
    return line("cannot work in ") + quoted(directory) + ": " + std::string(reason);
}

std::string notAvailableOn(std::string_view system) {
    return line("a run that changes the game directory is not yet available on ") +
           std::string(system) + "; --report (with its --add preview), --help and --version are";
}

std::string writeError(std::string_view reason) {
    return line("write error: ") + std::string(reason);
}

// `error` is a system error number for strerror(), not one of the failure numbers of the table
// above. The text strerror() returns may be overwritten by a later call, so it is copied into the
// line at once.
std::string noTerminal(int error) {
    return line("no terminal to talk to (/dev/tty: ") + std::strerror(error) + ")";
}

// Each operand is quoted on its own and parted from the next by one blank, so that an operand with
// a blank inside can still be told from two. An empty list would still yield the line, with no
// name in it, so the call belongs where there is at least one operand.
std::string ignoredOperands(const std::vector<std::string>& operands) {
    std::string note = line("ignored: ");
    for (std::size_t i = 0; i < operands.size(); ++i) {
        if (i > 0) note += ' ';
        note += quoted(operands[i]);
    }
    return note + " (chronofix takes no operands; -C DIR chooses the game directory)";
}

// "'VNT01.DAT' and 'vnt01.dat'", "'A', 'B' and 'C'".
std::string nameClash(const std::vector<std::string>& names, bool dataFile,
                      std::int16_t gameNumber) {
    // The separator is chosen before each name but the first. With three names, index 1 gives 2 ==
    // 3, false, hence ", ", and index 2 gives 3 == 3, hence " and ". With two names, index 1 is
    // already the last and the comma is never used.
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) listed += i + 1 == names.size() ? " and " : ", ";
        listed += quoted(names[i]);
    }
    // The choice between "both" and "all" assumes at least two names, since a clash needs two. The
    // parentheses around the conditionals are needed: `+` binds tighter than `?:`, and without
    // them the text so far would become part of the condition.
    return line(listed) + (names.size() == 2 ? " both" : " all") + " name the " +
           (dataFile ? "data" : "record") + " file of game " + std::to_string(gameNumber) +
           "; keep only one of them; nothing was changed";
}

std::string directoryBusy(std::string_view directory) {
    return line("another run of Chronofix is at work in ") + quoted(directory) +
           "; nothing was changed";
}

// Takes the game and not its directory, unlike directoryBusy(): the directory meant is the one the
// game's file lies in. linkedDirectoryBusy() further down names such a directory itself.
std::string updateDirectoryBusy(std::string_view game) {
    return line("another run of Chronofix is at work in the directory of ") + quoted(game) +
           "; nothing was changed";
}

std::string ownership(std::string_view name, unsigned owner, unsigned group, bool keepsOwner,
                      bool keepsGroup) {
    // Names what is lost, not what is kept: keepsOwner false and keepsGroup true gives "owner",
    // both false gives "owner and group". When keepsOwner is true keepsGroup is not looked at and
    // the answer is "group", so the function is to be called only if at least one of the two
    // cannot be kept.
    const char* what = keepsOwner ? "group" : keepsGroup ? "owner" : "owner and group";
    return line(quoted(name)) + " belongs to " + ownerText(owner, group) + ", and a run as " +
           ownerText(platform::runUser(), platform::runGroup()) + " cannot keep its " + what +
           "; " + howToRun(owner, group, keepsOwner) + "; nothing was changed";
}

// `name` is the single file found in the way. backupWhole() and backupIncomplete() below cover a
// directory recognised as a backup, and tell the two apart by the manifest.
std::string backupTaken(std::string_view directory, std::string_view name) {
    return line("the backup directory ") + quoted(directory) + " already holds " + quoted(name) +
           "; an earlier backup is never overwritten: name another directory; nothing was "
           "changed";
}

std::string backupUntrusted(std::string_view directory) {
    return line("the backup directory ") + quoted(directory) +
           " is a link, or not a directory of the user who runs Chronofix that only he may "
           "write: anyone else who may write into it could swap a kept file; name another "
           "directory; nothing was changed";
}

// Says outright that the run counts as done, because a reader who sees an error and starts the
// shift again would move the games a second time.
std::string outputLostAfterShift(int failure) {
    return line("every game was shifted, but standard output could not be written (") +
           std::string(failureMeaning(failure)) + "); the run counts as done";
}

std::string markWaitsForUpdate(std::string_view journal) {
    return line("an update cut short is pending (") + quoted(journal) +
           "): the mark waits for it, so that the outage since the last mark is not lost; run "
           "Chronofix in this directory to finish it; nothing was changed";
}

// Promises that the next run removes the file, so it suits only files which a later run cleans up.
// For a file of a backup use backupLeft(), which asks for removal by hand.
std::string leftBehind(std::string_view file, int failure) {
    return line(quoted(file)) + " could not be removed (" + std::string(failureMeaning(failure)) +
           "); the next run in this directory removes it";
}

std::string backupLeft(std::string_view file, int failure) {
    return line(quoted(file)) + " could not be removed (" + std::string(failureMeaning(failure)) +
           "); what is left of that backup is no whole one: remove it by hand";
}

// Does not say whether the backup is still usable, because a removal that failed may have stopped
// before or after the manifest was gone. It sends the reader to the report for that.
std::string oldBackupLeft(std::string_view path, int failure) {
    return line("the old backup ") + quoted(path) + " could not be removed whole (" +
           std::string(failureMeaning(failure)) + "); --report --backups tells what is left of it";
}

// Ends with the second wording of unchangedEndings in stops.h. Those endings are matched by their
// text, so changing the last words of such a line means changing them there as well.
std::string gameChanged(std::string_view game) {
    return line(quoted(game)) +
           " was changed by another program after Chronofix read it; no game was changed";
}

// Turns the recovery's finding into one text, with a different remedy for each refusal. The result
// bears no program name, so a caller that wants a full line for standard error has to put it in
// front, as named() does.
std::string journalRefusal(const transaction::RecoveryFinding& f) {
    using transaction::JournalRefusal;
    // Shared start of the three cases that are about one entry of the record: foreignEntry,
    // oddTemporary and notWhole. It is built before the switch whatever the refusal is, and the
    // other cases leave it unused.
    const std::string lists = record() + ", left by a run stopped among its renames, lists " +
                              quoted(f.file) + " for " + quoted(f.game);
    // Has no `default`, so a compiler that warns about unhandled enumerators points here when a
    // refusal is added. The simple advice to remove the record is given only where the record or
    // its entry may not be Chronofix's own; where a stopped run left games half renamed, the
    // advice is restore().
    switch (f.refusal) {
        case JournalRefusal::oddRecord:
            return record() +
                   " is no commit record Chronofix writes (not a regular file, or larger than "
                   "any record); nothing was changed; remove it if no run of Chronofix left it";
        // Names the record's owner by user name, so that the reader knows who could finish the
        // update. The rule told here is that a record counts only if it belongs to the run's user
        // or to the owner of the game.
        case JournalRefusal::foreignRecord:
            return record() + " belongs to " + platform::userName(f.recordOwner) +
                   ", neither the user of this run nor the owner of " + quoted(f.game) +
                   "; nothing was changed; if that user left it, let him run Chronofix here, "
                   "or remove it";
        case JournalRefusal::foreignEntry:
            return lists +
                   ", which is no temporary file Chronofix makes for it; nothing was changed; "
                   "remove " +
                   record() + " if no run of Chronofix left it";
        // The temporary file is named in the advice together with the record, since removing the
        // record alone would leave an odd file behind that nothing lists any more.
        case JournalRefusal::oddTemporary:
            return lists +
                   ", which is not a regular file with the owner, group and mode of the game; "
                   "nothing was changed; remove " +
                   quoted(f.file) + " and " + record() + " if no run of Chronofix left them";
        case JournalRefusal::notWhole:
            return lists +
                   ", which is missing or does not hold the bytes the record gives; "
                   "nothing was changed; to go on, " +
                   restore();
        // The game no longer holds what the stopped run knew, so finishing the renames would
        // replace the newer content with the older update. That is why the advice is to go back to
        // a backup and not to run again.
        case JournalRefusal::gameChanged:
            return quoted(f.game) + " was changed since a run stopped among its renames left " +
                   record() +
                   ", and finishing that update would overwrite the change; nothing was "
                   "changed; to go on, " +
                   restore();
        // The only case with two ways out: with the game back as it was, the next run can finish
        // the update, and only failing that is the whole set to be restored.
        case JournalRefusal::gameRemoved:
            return quoted(f.game) + " was removed since a run stopped among its renames left " +
                   record() +
                   "; nothing was changed; put it back as it was to let the next run "
                   "finish the update, or else " +
                   restore();
        // These two have no sentence here: `none` is no refusal, and a busy directory is told by
        // directoryBusy(). They are listed so that the switch names them openly.
        case JournalRefusal::directoryBusy:
        case JournalRefusal::none:
            break;
    }
    // An empty text means that there is nothing to say about the record. A caller that prints the
    // result has to handle the two cases above first.
    return {};
}

// `recordFiles` is a clause made by the caller that tells what became of the record files. It ends
// the line, which for that reason does not claim that nothing was changed.
std::string noGameWithEvent(std::string_view directory, std::string_view recordFiles) {
    return line(quoted(directory)) +
           ": no game file with an event daynum (VNT01.DAT ... VNT255.DAT); no game shifted; " +
           std::string(recordFiles);
}

std::string noGameLeft(int gamesRead) {
    return line("none of the ") + std::to_string(gamesRead) +
           " games read before the questions is there any more; no game was changed";
}

// `purpose` follows the directory after a blank, so it has to read on from there and carry no
// punctuation of its own.
std::string noGameFiles(std::string_view directory, std::string_view purpose) {
    return line("no game files in ") + quoted(directory) + " " + std::string(purpose) +
           "; nothing was changed";
}

std::string noGameFilesToMark(std::string_view directory) {
    return line("no game files in ") + quoted(directory) + "; nothing was marked";
}

std::string noMark(std::string_view directory, std::string_view markName) {
    return line("no mark of the board's last time up in ") + quoted(directory) + " (" +
           quoted(markName) +
           "); start marking with 'chronofix --mark' (the chronofix-mark timer), and the next "
           "outage is caught up; nothing was changed";
}

std::string untrustedMark(std::string_view markName, std::string_view refusal) {
    return line("the mark ") + quoted(markName) + " " + std::string(refusal) +
           "; remove it and mark again with 'chronofix --mark'; nothing was changed";
}

std::string sharedFile(std::string_view first, std::string_view second) {
    return line(quoted(first)) + " and " + quoted(second) +
           " are one file (a link or a second name); nothing was changed";
}

std::string untrustedLink(std::string_view name) {
    return line(quoted(name)) +
           " is a symbolic link that a run as root does not follow: neither root nor the owner "
           "of the file it names owns it";
}

std::string replacedWhileRewritten(std::string_view name) {
    return line(quoted(name)) +
           " was replaced by another file while it was being rewritten; both were left as they "
           "were";
}

std::string changedWhileRewritten(std::string_view name) {
    return line(quoted(name)) +
           " was changed by another program while it was being rewritten; it was left as that "
           "program wrote it";
}

// Once an earlier update was finished, "nothing was changed" would be untrue, so the flag
// exchanges the whole ending for one that tells of that update.
std::string backupFailed(std::string_view directory, bool updateFinished) {
    return line("the backup into ") + quoted(directory) + " could not be made; " +
           (updateFinished ? "an earlier run's unfinished update was finished first, nothing more "
                             "was changed"
                           : "nothing was changed");
}

// Tells of a set that is shifted in part, so the advice is to run again and let the recovery
// finish the renames. Restoring or removing files by hand at this point could leave the games
// mixed.
std::string renameFailed(std::string_view game) {
    return line("renaming the new ") + quoted(game) +
           " into place failed, part of the games are shifted; run Chronofix again in this "
           "directory to finish the update";
}

// Two names that may differ: `file` is what the failing call was about, `journal` the commit
// record that stays. The record is kept on purpose, as the next run needs it to check that the
// games are as it says.
std::string commitNotDurable(std::string_view file, int failure, std::string_view journal) {
    return line("the games are shifted, but ") + quoted(file) + ": " +
           std::string(failureMeaning(failure)) + "; the commit record " + quoted(journal) +
           " stays, and the next run checks the games against it and removes it";
}

std::string journalAppeared() {
    return line(record()) +
           " appeared while Chronofix was writing its own (another program made it); no game "
           "was changed; remove it if no run of Chronofix left it";
}

std::string named(std::string_view text) {
    return line(text);
}

namespace {

// The directory a lock is about: the game directory, or the one a game's
// link leads to.
std::string lockedDirectory(std::string_view directory, std::string_view link) {
    // An empty path stands for the current directory and is shown as '.', so that the line never
    // has empty quotes. The literal is wrapped in a string_view to give both branches of the
    // conditional the same type.
    std::string where = quoted(directory.empty() ? std::string_view(".") : directory);
    if (!link.empty()) where += " (where " + quoted(link) + " leads)";
    return where;
}

}  // namespace

// Like the other texts here that do not start with line(), it opens with its subject, so that the
// caller can place it after other words or pass it to named().
std::string lockFailed(std::string_view directory, std::string_view link, std::string_view reason,
                       bool refused) {
    return "the directory " + lockedDirectory(directory, link) + " cannot be locked through " +
           quoted(platform::lockFileName) + ": " + std::string(reason) +
           (refused ? "; run as a user who may write it" : "") + "; nothing was changed";
}

std::string oddLockFile(std::string_view directory, std::string_view link) {
    return line("the directory ") + lockedDirectory(directory, link) +
           " cannot be locked: " + quoted(platform::lockFileName) +
           " there is no plain file of its own (a link, a directory, a pipe, a socket or a "
           "second name of another file); remove it, and the next run makes it anew; nothing "
           "was changed";
}

std::string linkedDirectoryBusy(std::string_view directory, std::string_view link) {
    return line("another run of Chronofix is at work in ") + lockedDirectory(directory, link) +
           "; nothing was changed";
}

std::string ownFileFailed(std::string_view name, int number) {
    return quoted(name) + ": " + std::string(failureMeaning(number)) + "; nothing was changed";
}

// Covers two steps, the look at the record and the removal of what a dead run left, because the
// number alone does not tell which of them failed.
std::string recoveryFailed(std::string_view journal, int number) {
    return "the look for an earlier run's update (" + quoted(journal) +
           ") or for the files a dead run left failed: " + std::string(failureMeaning(number)) +
           "; this run changed nothing";
}

std::string newFileFailed(std::string_view game, int number) {
    return quoted(game) + ": " + std::string(failureMeaning(number)) + "; no game was changed";
}

std::string replacedSinceFound(std::string_view game) {
    return quoted(game) +
           " was replaced by another file since the run found it; no game was changed";
}

std::string linkedDirectoryNotLocked(std::string_view game, std::string_view reason, bool oddFile,
                                     bool busy) {
    // The flags are tested in the order busy, odd file, other failure, and the first that holds
    // decides. With `busy` and `oddFile` both set the line speaks only of the other run; `reason`
    // is used only when neither is set.
    const std::string where = quoted(game) + ": the directory of the file it names";
    if (busy) return where + " is locked by another run of Chronofix; no game was changed";
    if (oddFile) {
        return where + " cannot be locked: " + quoted(platform::lockFileName) +
               " there is no plain file of its own (a link, a directory, a pipe or a second name "
               "of another file); remove it, and the next run makes it anew; no game was changed";
    }
    return where + " cannot be locked through " + quoted(platform::lockFileName) + ": " +
           std::string(reason) + "; no game was changed";
}

std::string updatePending() {
    return line("an update that an earlier run left unfinished is pending here (") + record() +
           "); a run that refuses leaves it as it is";
}

// Explains why the record could go without a restore: no rename had happened, the temporary files
// were gone and the listed files still had their old bytes, so there was nothing to finish or to
// undo.
std::string unrenamedRecordRemoved(std::string_view journal) {
    return line("removed the commit record ") + quoted(journal) +
           " of an earlier run that stopped before its first rename: its temporary files were "
           "gone and every file it listed still held the bytes that run read";
}

std::string updateFinished(int games) {
    return line("finished the update of ") + std::to_string(games) +
           " games that an earlier run left unfinished";
}

std::string markNotReplaceable(std::string_view markName, std::string_view why) {
    return line("the mark ") + quoted(markName) + " " + std::string(why) +
           ", and a shift moves it with the games; nothing was changed";
}

// `markedAt` and `now` are times the caller has already put into text, and they are shown
// unquoted. Both are given so that the reader can see how far the clock is behind the mark.
std::string markAheadOfClock(std::string_view markName, std::string_view markedAt,
                             std::string_view now) {
    return line("the mark ") + quoted(markName) + " (" + std::string(markedAt) +
           ") is ahead of the clock (" + std::string(now) +
           "): the clock is not set or was set back; set it (or wait for time sync) and run "
           "again; nothing was changed";
}

// ---- Whole backups (--backup DIR, --backups ROOT) ----

std::string backupWhole(std::string_view directory, std::string_view manifest) {
    return line("the backup directory ") + quoted(directory) + " already holds a whole backup (" +
           quoted(manifest) +
           " is there); an earlier backup is never overwritten: name another directory, or let "
           "--backups ROOT name one for every run; nothing was changed";
}

// Advises removing the directory, since without its manifest it can serve neither as a backup nor
// as a free place for a new one. restoreIncomplete() tells of the same state but advises choosing
// another backup.
std::string backupIncomplete(std::string_view directory, std::string_view manifest) {
    return line("the backup directory ") + quoted(directory) +
           " holds an incomplete backup (it has no " + quoted(manifest) +
           ": a run that made it was killed), which is no backup and cannot be restored; remove "
           "the directory, or name another one; nothing was changed";
}

std::string backupRootUntrusted(std::string_view root) {
    return line("the backups directory ") + quoted(root) +
           " is a link, or not a directory of the user who runs Chronofix that only he may "
           "write: anyone else who may write into it could swap a kept file; name another "
           "directory; nothing was changed";
}

// ---- The door in play, and the record files a run removed (one block) ----

std::string gameInPlay(std::string_view name, std::size_t others) {
    // `others` does not count `name`. With 0 the line reads "'VNT01.DAT' is open", with 1
    // "'VNT01.DAT' and 1 other game file are open", and with 2 "and 2 other game files are open":
    // the verb turns plural at 1, the noun only at 2.
    std::string files = quoted(name);
    if (others > 0) {
        files += " and " + std::to_string(others) + " other game file" + (others == 1 ? "" : "s");
    }
    return line(files) + (others > 0 ? " are" : " is") +
           " open in another program (the door in play?); take the board down or wait until no "
           "game is in play, then run Chronofix again; nothing was changed";
}

std::string noGameToReport(std::string_view directory, bool anyGameFile) {
    // The two answers differ in what was found: no game file at all, or game files of which none
    // has an event daynum.
    if (!anyGameFile) {
        return line("no game files in ") + quoted(directory) + " (VNT01.DAT ... VNT255.DAT)";
    }
    return line(quoted(directory)) +
           ": no game file with an event daynum (VNT01.DAT ... VNT255.DAT)";
}

namespace {

// "1 record file was removed", "3 record files were removed".
std::string removedFiles(int removed) {
    return line(std::to_string(removed)) +
           (removed == 1 ? " record file was" : " record files were") + " removed";
}

}  // namespace

// Continues the sentence of removedFiles(), hence the leading comma in both endings. After an
// earlier update was finished the line may not say that no game was changed, as that update did
// change some.
std::string recordFilesRemovedOnly(int removed, bool earlierUpdate) {
    return removedFiles(removed) +
           (earlierUpdate ? ", and no game was shifted but by the earlier run's update this run "
                            "finished"
                          : ", and no game was changed");
}

std::string recordFilesRemovedBeforeUpdate(int removed) {
    return removedFiles(removed) + " before the update";
}

// ---- A restore (--restore DIR) ----

std::string restoreNoBackup(std::string_view directory, std::string_view manifest) {
    return line("the directory ") + quoted(directory) + " holds no backup (there is no " +
           quoted(manifest) +
           "): name the directory of a backup that Chronofix made; nothing "
           "was changed";
}

std::string restoreIncomplete(std::string_view directory, std::string_view manifest) {
    return line("the backup directory ") + quoted(directory) +
           " holds an incomplete backup (it has no whole " + quoted(manifest) +
           ": a run that made it was killed), which is no backup and cannot be restored; name "
           "another backup; nothing was changed";
}

std::string restoreUntrusted(std::string_view directory) {
    return line("the backup directory ") + quoted(directory) +
           " is a link, or not a directory of the user who runs Chronofix that only he may "
           "write: anyone else who may write into it could have swapped a kept file; nothing "
           "was changed";
}

// `from` is the directory the backup was made of, the place where the restore has to be run. The
// two paths are quoted separately so that they cannot be mixed up.
std::string restoreOtherDirectory(std::string_view directory, std::string_view from) {
    return line("the backup ") + quoted(directory) + " was made of " + quoted(from) +
           ", not of this game directory; run the restore there (-C); nothing was changed";
}

std::string restoreUnusableFile(std::string_view directory, std::string_view name,
                                std::string_view why) {
    return line("the backup ") + quoted(directory) + " cannot be restored: " + quoted(name) + " " +
           std::string(why) + "; nothing was changed";
}

std::string restoreNoGame(std::string_view directory) {
    return line("the backup ") + quoted(directory) + " holds no game; nothing was changed";
}

// `why` must read on from "in the game directory", for example "is a link", and end without a
// stop, because a colon follows it.
std::string restoreOddTarget(std::string_view name, std::string_view why) {
    return line(quoted(name)) + " in the game directory " + std::string(why) +
           ": a restore never writes through it or puts a file in its place; move it away and "
           "run again; nothing was changed";
}

// A file only the game directory has would stay unrestored beside restored ones, which is the
// mixed set the line warns of. The restore does not remove it by itself but leaves the choice to
// the user.
std::string restoreNotInBackup(std::string_view name, std::string_view directory) {
    return line(quoted(name)) + " is in the game directory but not in the backup " +
           quoted(directory) +
           " (a game started since, or a record file written since): the restore would leave a "
           "mixed set; move it away to restore without it; nothing was changed";
}

std::string outputLostAfterRestore(int failure) {
    return line("every file was restored, but standard output could not be written (") +
           std::string(failureMeaning(failure)) + "); the run counts as done";
}

}  // namespace stderrLine

}  // namespace chronofix
