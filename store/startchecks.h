// What a run settles about its game directory before it deletes or reads
// anything: that it runs alone there, and that the game files are files it
// may treat one by one.
#pragma once

#include <cstdint>

#include "platform/directory.h"
#include "runtime/stops.h"
#include "store/gamedirectory.h"

namespace chronofix {

// Takes the game directory's lock for the rest of the run, in `locks`. When
// another run holds it, the run ends at once with directoryBusyExit and a
// line naming the directory, having touched nothing. Any other failure (the
// run's user may not write the directory, an odd lock file) comes back, for
// settleLock once the ownership check has said whom to run as.
platform::SystemError lockGameDirectory(platform::DirectoryLocks& locks);
// A lock that could not be taken ends the run: oddLockFileExit for an odd
// file under the lock's name, else its failure number; one line names the
// directory (or the file) and what to do.
void settleLock(const platform::SystemError& failure);

// Every other directory a game's link leads to (the run writes its new file
// there), locked before anything is deleted: directoryBusyExit when another
// run holds one, oddLockFileExit for an odd lock file there, each with a
// line naming that directory.
void lockLinkedDirectories(const GameDirectory& games, platform::DirectoryLocks& locks);

// Every game data and record file name that the listing holds looked up
// once, into `games` (every name, when the directory could not be listed):
// where the file is, its identity, owner, group and links, and whether this
// run may read it. A look-up that fails otherwise than by the file's absence
// (or for want of permission) ends the run with its failure number and one
// line on standard error naming the file.
void lookUpGameFiles(GameDirectory& games);

// lookUpGameFiles, then the checks: two game data names
// that reach one file (a symbolic or a hard link) and, for a run as root, a
// symbolic link it does not follow end the run with failure 5 and a note
// naming them, before anything is changed. A look-up that fails otherwise
// than by the file's absence ends the run with its failure number. Every
// refusal ends with one line on standard error naming the file.
void checkGameFiles(GameDirectory& games);

// A rewrite gives the game a new file made by this run, which must end up
// with the old one's owner and group: the door runs as that owner and must
// go on writing its files. When this run could not keep the owner (it is
// neither that user nor root) or the group (it is not root and not in that
// group) of some game data file, it ends with ownershipExit and a note naming
// the file, its owner and group and how to run instead, before any record
// file is deleted; nothing is changed.
// A rewrite also reads the game: a game data file that is there but cannot
// be read (by permission, or any failure but "no such file") would be passed
// over by the passes as no game, and the run would shift a mixed set. It
// ends the run with its failure number (5 for access denied) and one line on
// standard error naming the file and the reason, before anything is changed.
// So does a game directory the run may not read (the update flushes it), a
// game this run may not write, or one with no write permission bit
// (read-only whoever runs), and a record file it would refuse to delete for
// the same reasons: found later, each would stop the run after the record
// files before it were gone and the questions answered.
void checkRewrites(const GameDirectory& games);

// The one scan at the start: the directory read once, which finds every
// game's files in any case (see gamedirectory.h); two names of one game in
// different cases end the run with nameClashExit and a note naming both,
// before anything is changed. Then the files found are looked up and
// checked as checkGameFiles does. The case check, the ownership check, the
// report, the backup, the mark and both passes work from this table.
GameDirectory findGameFiles();

}  // namespace chronofix
