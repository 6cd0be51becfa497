// The analysis pass: removes every game's record file, reads every present
// game and keeps the latest event daynum and the earliest game daynum, showing
// each new extreme on the status line at once.
#include "console/console.h"
#include "runtime/runstop.h"
#include "driver/globals.h"
#include "driver/run.h"
#include "runtime/numbertext.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"

namespace chronofix {
namespace {

// Strict comparisons in WideReal, so that a tie keeps the lower game number.
bool isLater(Real6 candidate) {
    return real6ToWide(latestDaynum) < real6ToWide(candidate);
}
bool isEarlier(Real6 candidate) {
    return real6ToWide(earliestDaynum) > real6ToWide(candidate);
}

void takeLatest(Real6 daynum) {
    latestDaynum = daynum;
    latestGame = static_cast<std::uint8_t>(gameLoop);
    showExtremes();
}

}  // namespace

void analysisPass() {
    latestDaynum = wideToReal6(0.0L);
    earliestDaynum = wideToReal6(99999.0L);
    for (gameLoop = 1; gameLoop <= lastGameNumber; ++gameLoop) {
        removeRecordFile(gameRecordFileName(gameLoop));
        if (!gameExists(gameLoop)) continue;
        const GameRecord game = readGame(gameLoop);
        if (isLater(game.gameDaynum)) takeLatest(game.gameDaynum);
        if (isEarlier(game.gameDaynum)) {
            earliestDaynum = game.gameDaynum;
            earliestGame = static_cast<std::uint8_t>(gameLoop);
            showExtremes();
        }
        for (playerLoop = 1; playerLoop <= GameRecord::players; ++playerLoop) {
            Real6 daynum = game.playerDaynum[playerLoop];
            if (isLater(daynum)) takeLatest(daynum);
        }
    }
}

// Carriage return, the new text, then clear what a longer earlier text left.
// The text is one write statement, so it reaches the screen in one piece.
void showExtremes() {
    writeChar(standardOutput, '\r', 0);
    writeString(standardOutput, "Latest event daynum ", 0);
    writeReal(standardOutput, real6ToWide(latestDaynum), consoleFormWidth, consoleFormDecimals);
    writeString(standardOutput, " game", 0);
    writeInteger(standardOutput, latestGame, 4);
    writeString(standardOutput, ",  Earliest Event ", 0);
    writeReal(standardOutput, real6ToWide(earliestDaynum), consoleFormWidth, consoleFormDecimals);
    writeString(standardOutput, " game", 0);
    writeInteger(standardOutput, earliestGame, 4);
    endStatement(standardOutput);
    ioCheck();
    clearToLineEnd();
}

}  // namespace chronofix
