// The analysis pass: removes every game's record file, reads every present
// game and keeps the latest event daynum and the earliest game daynum, showing
// each new extreme on the status line at once.
#include <string>
#include <utility>

#include "console/console.h"
#include "driver/passes.h"
#include "driver/runlog.h"
#include "driver/sysop.h"
#include "platform/files.h"
#include "platform/names.h"
#include "runtime/numbertext.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "store/gamefiles.h"

namespace chronofix {

namespace {

// "'VNT07.REC': cannot be deleted: access denied".
std::string about(const std::string& name, const char* what, const RunEnd& end) {
    return platform::quotedName(name) + ": " + what + ": " +
           std::string(failureMeaning(end.exitCode));
}

}  // namespace

Extremes noExtremes() {
    Extremes none;
    none.latestDaynum = wideToReal6(0.0L);
    none.earliestDaynum = wideToReal6(99999.0L);
    return none;
}

void noteGame(Extremes& found, std::int16_t gameNumber, const GameRecord& game,
              const std::function<void()>& changed) {
    const auto number = static_cast<std::uint8_t>(gameNumber);
    ++found.gamesRead;
    auto takeLatest = [&](Real6 daynum) {
        if (!(real6ToWide(found.latestDaynum) < real6ToWide(daynum))) return;
        found.latestDaynum = daynum;
        found.latestGame = number;
        changed();
    };
    takeLatest(game.gameDaynum);
    if (real6ToWide(found.earliestDaynum) > real6ToWide(game.gameDaynum)) {
        found.earliestDaynum = game.gameDaynum;
        found.earliestGame = number;
        changed();
    }
    for (int player = 1; player <= GameRecord::players; ++player) {
        takeLatest(game.playerDaynum[player]);
    }
}

Extremes analysisPass(Sysop& sysop, const GameDirectory& games, OpenGames& open,
                      RunLedger& ledger) {
    Extremes found = noExtremes();
    // The record files are freed beside the reading of the games, which
    // keeps the processor busy while the disk discards their blocks.
    platform::Freeing freeing{open.handleCeiling()};
    // The status line a frame at a time: it changes most in the first games,
    // and what is held goes out once its frame is over, game by game.
    const HeldOutput paced(theConsole());
    for (std::int16_t gameNumber = 1; gameNumber <= lastGameNumber; ++gameNumber) {
        theConsole().sendWhenDue();
        const std::string& record = games.recordFileName(gameNumber);
        if (explainFailure(
                [&] { return removeRecordFile(record, games.recordFile(gameNumber), freeing); },
                [&](const RunEnd& end) { return about(record, "cannot be deleted", end); })) {
            ++ledger.recordFilesRemoved;
            noteChange(ledger);
        }
        const std::string& name = games.dataFileName(gameNumber);
        platform::FoundFile source;
        const bool present =
            open.takeOpened(gameNumber, source) ||
            explainFailure([&] { return openGame(games.dataFile(gameNumber), source); },
                           [&](const RunEnd& end) { return about(name, "cannot be opened", end); });
        if (!present) continue;
        ReadGame read = readGameFile(std::move(source));
        noteGame(found, gameNumber, read.game, [&] { showExtremes(sysop, found); });
        open.keep(gameNumber, std::move(read.source));
    }
    return found;
}

// Carriage return, the new text, then clear what a longer earlier text left.
// The text is one write statement, so it reaches the screen in one piece.
void showExtremes(Sysop& sysop, const Extremes& extremes) {
    writeChar(standardOutput, '\r', 0);
    writeString(standardOutput, "Latest event daynum ", 0);
    writeReal(standardOutput, real6ToWide(extremes.latestDaynum), consoleFormWidth,
              consoleFormDecimals);
    writeString(standardOutput, " game", 0);
    writeInteger(standardOutput, extremes.latestGame, 4);
    writeString(standardOutput, ",  Earliest Event ", 0);
    writeReal(standardOutput, real6ToWide(extremes.earliestDaynum), consoleFormWidth,
              consoleFormDecimals);
    writeString(standardOutput, " game", 0);
    writeInteger(standardOutput, extremes.earliestGame, 4);
    endStatement(standardOutput);
    ioCheck(standardOutput);
    sysop.clearToLineEnd();
}

}  // namespace chronofix
