#include "store/gamefiles.h"

#include "runtime/numbertext.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "store/refusals.h"

namespace chronofix {

std::string gameFileStem(std::int16_t gameNumber) {
    std::string digits = integerToShortText(gameNumber, 0, lastGameNumber);
    if (digits.size() == 1) digits = "0" + digits;
    return "VNT" + digits;
}

std::string gameDataFileName(std::int16_t gameNumber) {
    return gameFileStem(gameNumber) + ".DAT";
}

std::string gameRecordFileName(std::int16_t gameNumber) {
    return gameFileStem(gameNumber) + ".REC";
}

namespace {

// The failure ends the run, with the platform's note where it has one.
// A game that is another file than the scan found, at its open or its second
// reading, is met before anything is written for it: one line says so, in
// place of the rewrite's note and the pass's own words.
void stopOnRefusal(const platform::SystemError& failure, const std::string& name,
                   SourceLocation where = SourceLocation::current()) {
    if (failure.refusal == platform::Refusal::replaced) {
        explainFailure([&] { stopOnFailure(platform::failureNumberOf(failure), where); },
                       [&](const RunEnd&) { return stderrLine::replacedSinceFound(name); });
    }
    stopOnFailure(noteRefusal(failure, name), where);
}

}  // namespace

bool openGame(const GameFile& data, platform::FoundFile& opened) {
    if (!data.present || data.unreadable) return false;
    platform::SystemError failure = platform::openFound(data.found, opened);
    if (!failure) return true;
    if (meansGone(failure)) return false;
    stopOnRefusal(failure, data.found.name);
    return false;
}

OpenGames::OpenGames(int ceiling) : held_(lastGameNumber), ceiling_(ceiling) {}

void OpenGames::holdOpened(std::int16_t gameNumber, platform::FoundFile game) {
    if (game.file != platform::noHandle && game.file < ceiling_ / 2) {
        held_.at(static_cast<std::size_t>(gameNumber - 1)) = std::move(game);
        return;
    }
    stopOnFailure(game.release());
}

bool OpenGames::takeOpened(std::int16_t gameNumber, platform::FoundFile& game) {
    platform::FoundFile& held = held_.at(static_cast<std::size_t>(gameNumber - 1));
    if (held.file == platform::noHandle) return false;
    game = std::move(held);
    return true;
}

void OpenGames::dropOpened() {
    for (platform::FoundFile& game : held_) {
        if (game.file != platform::noHandle) stopOnFailure(game.release());
    }
}

void OpenGames::keep(std::int16_t gameNumber, platform::FoundFile game) {
    if (game.file != platform::noHandle && game.file < ceiling_ / 2) {
        held_.at(static_cast<std::size_t>(gameNumber - 1)) = std::move(game);
        return;
    }
    stopOnFailure(game.release());
}

bool OpenGames::reopen(std::int16_t gameNumber, const GameFile& data, platform::FoundFile& opened) {
    platform::FoundFile& kept = held_.at(static_cast<std::size_t>(gameNumber - 1));
    if (kept.file == platform::noHandle) {
        const bool present = openGame(data, opened);
        opened.tally = true;
        return present;
    }
    opened = std::move(kept);
    bool removed = false;
    platform::SystemError failure = platform::readAgain(opened, removed);
    if (failure) stopOnRefusal(failure, data.found.name);
    if (!removed) return true;
    stopOnFailure(opened.release());
    return false;
}

bool recordFileThere(const GameFile& record) {
    return record.present && (record.link || !record.unreadable);
}

bool removeRecordFile(const std::string& name, const GameFile& record, platform::Freeing& freeing) {
    if (!recordFileThere(record)) return false;
    // Looked at once more, right before it goes: a file put under the name
    // since the scan is judged as the scan would have judged it.
    platform::FoundFile now;
    bool link = false;
    platform::SystemError failure = platform::findRecordFile(name, now, link);
    if (meansGone(failure)) return false;
    if (failure && !meansAbsent(failure)) stopOnRefusal(failure, name);
    if (failure) return false;
    // The link has no mode of its own to be read-only by, and what it
    // names is no record file: only the link goes.
    if (link) {
        failure = platform::removeLink(name);
    } else {
        if (now.identity == record.found.identity) {
            now.unwritable = record.found.unwritable;
        } else if (platform::askAccess(now)) {
            return false;  // one this run may not read is passed over
        }
        failure = platform::deleteFound(now, freeing);
    }
    if (meansGone(failure)) return false;
    stopOnFailure(failure);
    return true;
}

}  // namespace chronofix
