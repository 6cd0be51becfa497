#include "store/startchecks.h"

#include <map>
#include <string>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/lock.h"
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

// Looks `name` up; true when a regular file is there. A refusal or a failure
// other than absence is recorded as pending.
bool lookUp(const std::string& name, platform::FoundFile& found) {
    platform::SystemError failure = platform::findRegular(name, found);
    (void)platform::releaseFound(found);
    if (!failure) return true;
    if (!meansAbsent(failure)) recordRefusal(failure, name);
    return false;
}

// A record file is never followed: a link under its name is the record file.
void lookUpRecord(const std::string& name) {
    platform::FoundFile found;
    bool link = false;
    platform::SystemError failure = platform::findRecordFile(name, found, link);
    (void)platform::releaseFound(found);
    if (failure && !meansAbsent(failure)) recordRefusal(failure, name);
}

std::string ownerText(const platform::FoundFile& found) {
    return platform::userName(found.owner) + ":" + platform::groupName(found.group);
}

std::string runText() {
    return platform::userName(platform::runUser()) + ":" +
           platform::groupName(platform::runGroup());
}

[[noreturn]] void refuseOwnership(const std::string& name, const platform::FoundFile& found,
                                  const platform::Keeping& keeping) {
    std::string note = "chronofix: " + name + " belongs to " + ownerText(found) +
                       ", and a run as " + runText() + " cannot keep its ";
    if (!keeping.owner) {
        note += keeping.group ? "owner" : "owner and group";
        note += "; run Chronofix as " + platform::userName(found.owner) + " or as root";
    } else {
        note += "group; run Chronofix as a member of group " + platform::groupName(found.group) +
                " or as root";
    }
    note += "; nothing was changed";
    platform::keepNote(note.c_str());
    endRun(ownershipExit);
}

[[noreturn]] void refuseSharedFile(const std::string& first, const std::string& second,
                                   SourceLocation where = SourceLocation::current()) {
    std::string note = "chronofix: " + first + " and " + second +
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
    ioCheck();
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

void checkOwnership(const GameDirectory& games) {
    // Root keeps every owner and group: no game needs looking at again.
    if (platform::runUser() == 0) return;
    for (std::int16_t gameNumber = 1; gameNumber <= lastGame; ++gameNumber) {
        platform::FoundFile found;
        const std::string& name = games.dataFileName(gameNumber);
        bool present = lookUp(name, found);
        ioCheck();
        if (!present) continue;
        platform::Keeping keeping;
        recordIoFailure(
            platform::failureNumberOf(platform::keepingOf(found.owner, found.group, keeping)));
        ioCheck();
        if (!keeping.all()) refuseOwnership(name, found, keeping);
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
