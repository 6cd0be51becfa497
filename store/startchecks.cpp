#include "store/startchecks.h"

#include <cerrno>
#include <map>
#include <string>
#include <utility>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/regular.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "runtime/textfile.h"
#include "store/gamefiles.h"
#include "store/refusals.h"

namespace chronofix {

namespace {

using Identity = std::pair<std::uint64_t, std::uint64_t>;

// The failure of `name` ends the run at `where`, with one
// line that names the file, unless the platform's refusal has its note.
void stopAt(const std::string& name, const platform::SystemError& failure, const char* what,
            SourceLocation where) {
    const int number = noteRefusal(failure, name);
    if (failure.refusal != platform::Refusal::none) stopOnFailure(number, where);
    explainFailure([&] { stopOnFailure(number, where); },
                   [&](const RunEnd&) {
                       return platform::quotedName(name) + ": " + what + ": " +
                              platform::directoryErrorText(failure.error) + "; nothing was changed";
                   });
}

// No game file there: no such name, or something that is no regular file
// under it (the game could not open that as a file either).
bool noGameThere(const platform::SystemError& failure) {
    return failure.refusal == platform::Refusal::notRegular || meansGone(failure);
}

// Looks `name` up into `file`: present when a regular file is there, and
// then whether this run may read it; a name that cannot be looked up for
// want of permission is a game this run cannot read. A refusal or any other
// failure ends the run. A file the listing said is regular is opened to be
// looked at, and kept open for the passes while its handle is below half
// the `ceiling`.
void lookUpData(const std::string& name, GameFile& file, int ceiling,
                SourceLocation where = SourceLocation::current()) {
    // Only what the listing said is a regular file is opened; anything
    // else under the name is looked at without an open.
    platform::SystemError failure = file.listedRegular ? platform::openListed(name, file.found)
                                                       : platform::findRegular(name, file.found);
    if (!failure) {
        file.present = true;
        file.unreadable = platform::askAccess(file.found);
        platform::leaveDirectory(file.found);
        if (file.found.file != platform::noHandle &&
            (file.found.file >= ceiling / 2 || file.unreadable)) {
            // Only read from: its close changes nothing.
            (void)platform::closeHandle(std::exchange(file.found.file, platform::noHandle));
        }
        return;
    }
    if (noGameThere(failure)) return;
    if (meansAbsent(failure)) {
        file.unreadable = failure;
        return;
    }
    stopAt(name, failure, "cannot be looked up", where);
}

// A record file is never followed: a link under its name is the record file.
void lookUpRecord(const std::string& name, GameFile& file,
                  SourceLocation where = SourceLocation::current()) {
    bool link = false;
    platform::SystemError failure = platform::findRecordFile(name, file.found, link);
    if (!failure) {
        file.present = true;
        file.link = link;
        if (!link) file.unreadable = platform::askAccess(file.found);
        return;
    }
    if (meansAbsent(failure)) return;
    stopAt(name, failure, "cannot be looked up", where);
}

// A game file that is there but cannot be read would be passed over by the
// passes as no game, and the run would shift a mixed set: it refuses the run
// instead, before anything is changed.
void refuseUnreadable(const std::string& name, const GameFile& file,
                      SourceLocation where = SourceLocation::current()) {
    stopAt(name, file.unreadable, "cannot be read", where);
}

// What the update's staging and the record file's removal would refuse, as
// they judge it (platform::refuseWriting).
void refuseUnwritable(const std::string& name, const GameFile& file, const char* what,
                      SourceLocation where = SourceLocation::current()) {
    if (platform::SystemError failure = platform::refuseWriting(file.found))
        stopAt(name, failure, what, where);
}

[[noreturn]] void refuseOwnership(const std::string& name, const platform::FoundFile& found,
                                  const platform::Keeping& keeping) {
    refuseRun(stderrLine::ownership(name, found.owner, found.group, keeping.owner, keeping.group),
              ownershipExit);
}

[[noreturn]] void refuseSharedFile(const std::string& first, const std::string& second,
                                   SourceLocation where = SourceLocation::current()) {
    platform::keepNote(stderrLine::sharedFile(first, second).c_str());
    failureStop(failure::accessDenied, placeOf(where));
}

}  // namespace

platform::SystemError lockGameDirectory(platform::DirectoryLocks& locks) {
    bool heldElsewhere = false;
    platform::SystemError failure = locks.lockGameDirectory(heldElsewhere);
    if (heldElsewhere) {
        refuseRun(stderrLine::directoryBusy(platform::workingDirectory()), directoryBusyExit);
    }
    return failure;
}

namespace {

void stopOnLock(const platform::SystemError& failure, const std::string& directory,
                const std::string& link) {
    if (failure.error == platform::oddLockFile) {
        refuseRun(stderrLine::oddLockFile(directory, link), oddLockFileExit);
    }
    explainFailure([&] { stopOnFailure(failure); },
                   [&](const RunEnd&) {
                       const bool refused = failure.error == EACCES || failure.error == EPERM;
                       return stderrLine::lockFailed(
                           directory, link, platform::directoryErrorText(failure.error), refused);
                   });
}

}  // namespace

void settleLock(const platform::SystemError& failure) {
    if (failure) stopOnLock(failure, platform::workingDirectory(), {});
}

void lockLinkedDirectories(const GameDirectory& games, platform::DirectoryLocks& locks) {
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        const GameFile& data = games.dataFile(n);
        // The scan let go of a directory a link led into (found.base empty):
        // it is found again here, for as long as its lock is taken.
        if (!data.present || !data.found.base.empty()) continue;
        const std::string& name = games.dataFileName(n);
        platform::FoundFile again;
        if (platform::findRegular(name, again) || again.directory == platform::currentDirectory)
            continue;  // what became of it, the passes see
        bool busy = false;
        platform::SystemError failure = locks.lock(again.directory, name, busy);
        if (!failure) continue;
        const std::string directory = platform::pathOfDirectory(again.directory);
        if (busy) {
            refuseRun(stderrLine::linkedDirectoryBusy(directory, name), directoryBusyExit);
        }
        stopOnLock(failure, directory, name);
    }
}

void lookUpGameFiles(GameDirectory& games) {
    const int ceiling = platform::handleCeiling();
    games.noteHandleCeiling(ceiling);
    for (std::int16_t gameNumber = 1; gameNumber <= lastGameNumber; ++gameNumber) {
        const std::string& record = games.recordFileName(gameNumber);
        if (games.recordFile(gameNumber).listed) lookUpRecord(record, games.recordFile(gameNumber));
        const std::string& name = games.dataFileName(gameNumber);
        if (games.dataFile(gameNumber).listed)
            lookUpData(name, games.dataFile(gameNumber), ceiling);
    }
}

void checkGameFiles(GameDirectory& games) {
    lookUpGameFiles(games);
    std::map<Identity, std::string> seen;
    for (std::int16_t gameNumber = 1; gameNumber <= lastGameNumber; ++gameNumber) {
        const std::string& name = games.dataFileName(gameNumber);
        const GameFile& data = games.dataFile(gameNumber);
        if (!data.present) continue;
        const platform::FileIdentity& identity = data.found.identity;
        auto [at, isNew] = seen.try_emplace({identity.device, identity.inode}, name);
        if (!isNew) refuseSharedFile(at->second, name);
    }
}

// The owner and group first: that refusal tells how to run instead, which
// mends an unreadable game too.
void checkRewrites(const GameDirectory& games) {
    // The update flushes the game directory through a handle opened for
    // reading: one the run may not read would fail there, after the record
    // files and the new games' files.
    if (games.listingFailure()) {
        stopAt(platform::workingDirectory(), games.listingFailure(), "cannot be read",
               SourceLocation::current());
    }
    // Root keeps every owner and group.
    const bool keepsAll = platform::runUser() == 0;
    for (std::int16_t gameNumber = 1; gameNumber <= lastGameNumber; ++gameNumber) {
        const GameFile& data = games.dataFile(gameNumber);
        const std::string& name = games.dataFileName(gameNumber);
        if (data.present && !keepsAll) {
            platform::Keeping keeping;
            stopOnFailure(platform::keepingOf(data.found.owner, data.found.group, keeping));
            if (!keeping.all()) refuseOwnership(name, data.found, keeping);
        }
        if (data.unreadable) refuseUnreadable(name, data);
        if (data.present) refuseUnwritable(name, data, "cannot be written");
        // A link under a record file's name is removed as a link: its
        // directory decides, not a mode.
        const GameFile& record = games.recordFile(gameNumber);
        if (record.present && !record.link && !record.unreadable) {
            refuseUnwritable(games.recordFileName(gameNumber), record, "cannot be deleted");
        }
    }
}

GameDirectory findGameFiles() {
    GameDirectory games = scanGameDirectory();
    if (games.clash()) refuseRun(games.clashMessage(), nameClashExit);
    checkGameFiles(games);
    return games;
}

}  // namespace chronofix
