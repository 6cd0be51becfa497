#include "store/startchecks.h"

#include <map>
#include <string>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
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

// Looks `name` up; true when a regular file is there. A refusal or a failure
// other than absence ends the run.
bool lookUp(const std::string& name, platform::FoundFile& found,
            SourceLocation where = SourceLocation::current()) {
    platform::SystemError failure = platform::findRegular(name, found);
    (void)found.release();
    if (!failure) return true;
    if (meansAbsent(failure)) return false;
    stopAt(name, failure, "cannot be looked up", where);
    return false;
}

// No game file there: no such name, or something that is no regular file
// under it (the game could not open that as a file either).
bool noGameThere(const platform::SystemError& failure) {
    if (failure.refusal == platform::Refusal::notRegular) return true;
    return failure.refusal == platform::Refusal::none &&
           (failure.error == ENOENT || failure.error == ENOTDIR);
}

// Opens the game file `name` for reading and closes it again: true when it
// is there and can be read. A game file that is there but cannot be read
// would be passed over by the passes as no game, and the run would shift a
// mixed set: it refuses the run here instead, before anything is changed.
bool lookUpReadable(const std::string& name, platform::FoundFile& found,
                    SourceLocation where = SourceLocation::current()) {
    platform::SystemError failure = platform::openRegular(name, found);
    const platform::SystemError closing = found.release();
    if (!failure) failure = closing;
    if (!failure) return true;
    if (noGameThere(failure)) return false;
    stopAt(name, failure, "cannot be read", where);
    return false;
}

// A record file is never followed: a link under its name is the record file.
void lookUpRecord(const std::string& name, SourceLocation where = SourceLocation::current()) {
    platform::FoundFile found;
    bool link = false;
    platform::SystemError failure = platform::findRecordFile(name, found, link);
    if (!failure || meansAbsent(failure)) return;
    stopAt(name, failure, "cannot be looked up", where);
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

void lockGameDirectory() {
    bool heldElsewhere = false;
    platform::SystemError failure = platform::lockCurrentDirectory(heldElsewhere);
    if (heldElsewhere) {
        refuseRun(stderrLine::directoryBusy(), directoryBusyExit);
    }
    explainFailure([&] { stopOnFailure(failure); },
                   [&](const RunEnd&) {
                       return stderrLine::lockFailed(platform::directoryErrorText(failure.error),
                                                     failure.error == platform::oddLockFile);
                   });
}

void checkGameFiles(const GameDirectory& games) {
    std::map<Identity, std::string> seen;
    for (std::int16_t gameNumber = 1; gameNumber <= lastGameNumber; ++gameNumber) {
        platform::FoundFile found;
        lookUpRecord(games.recordFileName(gameNumber));
        const std::string& name = games.dataFileName(gameNumber);
        bool present = lookUp(name, found);
        if (!present) continue;
        auto [at, isNew] = seen.try_emplace({found.identity.device, found.identity.inode}, name);
        if (!isNew) refuseSharedFile(at->second, name);
    }
}

// The owner and group first: that refusal tells how to run instead, which
// mends an unreadable game too.
void checkRewrites(const GameDirectory& games) {
    // Root keeps every owner and group.
    const bool keepsAll = platform::runUser() == 0;
    for (std::int16_t gameNumber = 1; gameNumber <= lastGameNumber; ++gameNumber) {
        platform::FoundFile found;
        const std::string& name = games.dataFileName(gameNumber);
        if (!keepsAll) {
            bool present = lookUp(name, found);
            if (!present) continue;
            platform::Keeping keeping;
            stopOnFailure(platform::keepingOf(found.owner, found.group, keeping));
            if (!keeping.all()) refuseOwnership(name, found, keeping);
        }
        (void)lookUpReadable(name, found);
    }
}

GameDirectory findGameFiles() {
    GameDirectory games = scanGameDirectory();
    if (games.clash()) refuseRun(games.clashMessage(), nameClashExit);
    checkGameFiles(games);
    return games;
}

}  // namespace chronofix
