#include "store/startchecks.h"

#include <map>
#include <string>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/names.h"
#include "platform/regular.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"
#include "store/gamefiles.h"
#include "store/refusals.h"

namespace chronofix {

namespace {

constexpr std::int16_t lastGame = 255;
constexpr std::uint8_t accessDenied = 5;

using Identity = std::pair<std::uint64_t, std::uint64_t>;

// The failure just recorded for `name` ends the run at `where`, with one
// line that names the file, unless the platform's refusal has its note.
void stopAt(const std::string& name, const platform::SystemError& failure, const char* what,
            SourceLocation where) {
    if (failure.refusal != platform::Refusal::none) ioCheck(where);
    explainFailure([&] { ioCheck(where); },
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
    recordRefusal(failure, name);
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
    recordRefusal(failure, name);
    stopAt(name, failure, "cannot be read", where);
    return false;
}

// A record file is never followed: a link under its name is the record file.
void lookUpRecord(const std::string& name, SourceLocation where = SourceLocation::current()) {
    platform::FoundFile found;
    bool link = false;
    platform::SystemError failure = platform::findRecordFile(name, found, link);
    if (!failure || meansAbsent(failure)) return;
    recordRefusal(failure, name);
    stopAt(name, failure, "cannot be looked up", where);
}

std::string ownerText(const platform::FoundFile& found) {
    return platform::userName(found.owner) + ":" + platform::groupName(found.group);
}

std::string runText() {
    return platform::userName(platform::runUser()) + ":" +
           platform::groupName(platform::runGroup());
}

// How a run that cannot keep an owner or group could run instead: as the
// owner (when that is no root too), as a member of the group, or as root.
std::string howToRun(const platform::FoundFile& found, const platform::Keeping& keeping) {
    if (!keeping.owner) {
        if (found.owner == 0) return "run Chronofix as root";
        return "run Chronofix as " + platform::userName(found.owner) + " or as root";
    }
    return "run Chronofix as a member of group " + platform::groupName(found.group) + " or as root";
}

[[noreturn]] void refuseOwnership(const std::string& name, const platform::FoundFile& found,
                                  const platform::Keeping& keeping) {
    const char* what = keeping.owner ? "group" : keeping.group ? "owner" : "owner and group";
    const std::string note = "chronofix: " + platform::quotedName(name) + " belongs to " +
                             ownerText(found) + ", and a run as " + runText() +
                             " cannot keep its " + what + "; " + howToRun(found, keeping) +
                             "; nothing was changed";
    platform::keepNote(note.c_str());
    endRun(ownershipExit);
}

[[noreturn]] void refuseSharedFile(const std::string& first, const std::string& second,
                                   SourceLocation where = SourceLocation::current()) {
    std::string note = "chronofix: " + platform::quotedName(first) + " and " +
                       platform::quotedName(second) +
                       " are one file (a link or a second name); nothing was changed";
    platform::keepNote(note.c_str());
    failureStop(accessDenied, placeOf(where));
}

}  // namespace

void lockGameDirectory() {
    bool heldElsewhere = false;
    platform::SystemError failure = platform::lockCurrentDirectory(heldElsewhere);
    if (heldElsewhere) {
        platform::keepNote(
            "chronofix: another run of Chronofix is at work in this directory; nothing was "
            "changed");
        endRun(directoryBusyExit);
    }
    recordIoFailure(platform::failureNumberOf(failure));
    explainFailure([] { ioCheck(); },
                   [&](const RunEnd&) {
                       return "the game directory cannot be locked: " +
                              platform::directoryErrorText(failure.error) + "; nothing was changed";
                   });
}

void checkGameFiles(const GameDirectory& games) {
    std::map<Identity, std::string> seen;
    for (std::int16_t gameNumber = 1; gameNumber <= lastGame; ++gameNumber) {
        platform::FoundFile found;
        lookUpRecord(games.recordFileName(gameNumber));
        ioCheck();
        const std::string& name = games.dataFileName(gameNumber);
        bool present = lookUp(name, found);
        ioCheck();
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
    for (std::int16_t gameNumber = 1; gameNumber <= lastGame; ++gameNumber) {
        platform::FoundFile found;
        const std::string& name = games.dataFileName(gameNumber);
        if (!keepsAll) {
            bool present = lookUp(name, found);
            ioCheck();
            if (!present) continue;
            platform::Keeping keeping;
            recordIoFailure(
                platform::failureNumberOf(platform::keepingOf(found.owner, found.group, keeping)));
            ioCheck();
            if (!keeping.all()) refuseOwnership(name, found, keeping);
        }
        (void)lookUpReadable(name, found);
        ioCheck();
    }
}

GameDirectory findGameFiles() {
    GameDirectory games = scanGameDirectory();
    if (games.clash()) {
        platform::keepNote(games.clashMessage().c_str());
        endRun(nameClashExitCode);
    }
    checkGameFiles(games);
    return games;
}

}  // namespace chronofix
