// The update's journal: the commit record that lets a run killed among its
// renames be finished by the next run, and the one place that knows the
// names of the update's temporary files.
//
// The record ".chronofix-commit" lies in the game directory, which others may
// write, so what a run finds there is input, not memory: its checksum proves
// only that it is whole. A recovery does only what the record's writer could
// have done by hand:
//   - the record is a regular file (never followed as a link), at most
//     journalLimit bytes (read into a bounded buffer), owned by the run's
//     user or by the owner of every game it lists;
//   - each entry names a game of the game directory by its bare name, and a
//     temporary name of ours made for the file that game stands for, in the
//     directory that file is in;
//   - a temporary file still there is a regular file with the game's owner,
//     group and mode, and holds the size and checksum the record gives;
//   - the game still holds the bytes the update read, or, once renamed, the
//     new bytes;
// and anything else is refused before anything is changed, the file named.
//
// The text: a first line naming the format, one line per rename (tab
// separated: temporary name, game name, size and checksum of the new bytes,
// then the size and checksum of the original's bytes as read),
// and a last line with the count of renames and a checksum of every line
// before it. A record cut short has no valid last line: it was never on the
// disk, and no rename comes before that. A restore's record is of version 3:
// its lines add the owner, the group and the mode (octal) of the file put
// back, and give "-" for the size and checksum of an original that was
// absent; a shift's record stays version 2, which is read as before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/directory.h"
#include "platform/errors.h"
#include "platform/names.h"
#include "platform/regular.h"

namespace chronofix::transaction {

using platform::DirectoryLocks;
using platform::Original;
using platform::SystemError;

// A dot file that is never a game or record file name.
inline constexpr const char* journalName = ".chronofix-commit";
// A real record of 255 games takes about 40 kB.
inline constexpr std::size_t journalLimit = 256 * 1024;
// A game data file of the largest layout is a few kB.
inline constexpr std::uint64_t stagedLimit = 1024 * 1024;
// The mode of the program's own files that an update stages (the mark).
inline constexpr std::uint32_t ownFileMode = 0644;

struct JournalEntry {
    std::string temporary;  // in the directory that holds the game's file
    std::string game;       // the game's name in the game directory (a link is followed)
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    Original original;
    // A file put back from a backup (a restore): `game` names it in the game
    // directory itself, never through a link; nothing may have been there
    // (`originalAbsent`); its temporary file has the owner, group and mode
    // the backup gave it.
    bool restored = false;
    bool originalAbsent = false;
    std::uint32_t owner = 0;
    std::uint32_t group = 0;
    std::uint32_t mode = 0;  // the permission bits
    friend bool operator==(const JournalEntry&, const JournalEntry&) = default;
};

std::string journalText(const std::vector<JournalEntry>& entries);
// False, with `entries` empty, for a text that is no whole record.
bool readJournalText(std::string_view text, std::vector<JournalEntry>& entries);

// In the current directory (the game directory): created exclusively, never
// through a link, written, flushed and the directory flushed; once it returns
// without failure the record is on the disk. A failing write removes what it
// made; `notRemoved` is that removal's own failure, when it failed too.
// EEXIST: something is under the name already.
SystemError writeJournal(const std::vector<JournalEntry>& entries, SystemError& notRemoved);
// Removes the record and makes the removal durable.
SystemError removeJournal();
// Whether anything is under the record's name (looked up only).
bool journalPresent();

// What a recovery found, and why it refused when it did.
// A restore's entries are trusted only from a record of the run's user or of
// root: the file it puts back may have any owner and mode the backup gave.
enum class JournalRefusal {
    none,
    oddRecord,      // not a regular file, or larger than any record (`file` is the record)
    foreignRecord,  // owned by neither the run's user nor a listed game's owner
    foreignEntry,   // a name that is no game, or no temporary name of ours for it
    oddTemporary,   // the temporary file is no regular file with the game's owner, group, mode
    notWhole,       // the temporary file does not hold the recorded bytes
    gameChanged,    // the game is no longer the file the update read
    gameRemoved,    // the game is gone
    directoryBusy,  // another run holds the lock of the directory a temporary file is in
};

struct RecoveryFinding {
    bool recordFound = false;
    bool recordWhole = false;
    std::size_t listed = 0;    // renames the record lists
    std::size_t games = 0;     // of them, games (the rest: own files)
    std::size_t toRename = 0;  // of them, still to be made
    std::size_t renamed = 0;   // temporary files renamed into place
    std::size_t removed = 0;   // leftover temporary files removed
    // Whole, but every file it lists still holds the bytes read and every
    // temporary file is gone: no rename followed it, and it is removed.
    bool nothingRenamed = false;
    std::uint32_t recordOwner = 0;  // the user the record belongs to, when found
    JournalRefusal refusal = JournalRefusal::none;
    std::string file;  // what the refusal is about, as named in the record
    std::string game;
};

// The game data names of this directory, in any case.
using GameNameTest = std::function<bool(std::string_view)>;

// With the game directory's lock held. Reads the record (if any) and checks
// every entry as above; without `locks` it stops there.
// Otherwise, when nothing was refused, renames the rest (each game checked
// again right before its rename, each other directory locked first), flushes
// the directories, removes the record; then removes leftover temporary
// files of games in the game directory (regular files only, the run's own
// or a game owner's). A refusal changes nothing.
// `ownFile` names the program's own file that a record may list beside the
// games (the mark): looked at under its own name in the game directory,
// never through a link, its temporary file made 0644 by the record's
// writer or for the games' owner.
// `locks` are the run's, which the directories of linked games are locked
// in; none only looks (what --report shows).
// `isRecordName` tells the game record file names, which a restore's record
// may list too (none: only games and the own file).
SystemError recoverUnfinishedUpdate(const GameNameTest& isGameName, std::string_view ownFile,
                                    DirectoryLocks* locks, RecoveryFinding& finding,
                                    const GameNameTest& isRecordName = {});

}  // namespace chronofix::transaction
