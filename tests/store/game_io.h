// A game read and rewritten in a test by the calls a run makes: looked up as
// the scan does, opened by a pass's probe, read through that file; staged in an
// update of its own, then prepared and committed as the update pass does
// with all of them. Every failure ends the run as it would there.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "transaction/update.h"
#include "runtime/runstop.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"
#include "store/refusals.h"
#include "store/transaction.h"

namespace chronofix {

// A test opens a game it made: one that is not there ends the run with
// failure 2 (file not found), where a run would pass it over.
inline platform::FoundFile openGameAsRun(const std::string& name) {
    constexpr std::uint8_t fileNotFound = 2;
    GameFile data;
    const platform::SystemError failure = platform::findRegular(name, data.found);
    if (failure && !meansAbsent(failure)) {
        stopOnFailure(noteRefusal(failure, name));
    }
    data.present = !failure;
    if (data.present) data.unreadable = platform::askAccess(data.found);
    platform::FoundFile opened;
    if (!openGame(data, opened)) failureStop(fileNotFound, Place{});
    opened.tally = true;  // as the update pass reads it
    return opened;
}

inline ReadGame readGameFileAsRun(const std::string& name) {
    return readGameFile(openGameAsRun(name));
}

inline GameRecord readGameAsRun(std::int16_t gameNumber) {
    return readGame(openGameAsRun(gameDataFileName(gameNumber)));
}

// One game through the whole update: staged, the barrier, the renames.
inline void writeGameAsRun(const std::string& name, const GameRecord& game,
                           platform::FoundFile& source) {
    platform::DirectoryLocks locks;
    transaction::Update update{platform::handleCeiling(), locks};
    stageGame(update, name, game, source);
    prepareStagedGames(update);
    commitStagedGames(update);
    releaseAfterCommit();
}

inline void writeGameAsRun(std::int16_t gameNumber, const GameRecord& game) {
    const std::string name = gameDataFileName(gameNumber);
    platform::FoundFile source = openGameAsRun(name);
    writeGameAsRun(name, game, source);
}

}  // namespace chronofix
