// The shift dialogue and the update pass: today's daynum and the days since
// the last event, two one-key questions around the typed number of days, then
// every present game read, shifted in memory and written back, one at a time.
#include "clock/daynum.h"
#include "console/console.h"
#include "runtime/runstop.h"
#include "driver/globals.h"
#include "driver/run.h"
#include "runtime/numbertext.h"
#include "runtime/readvalues.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"

namespace chronofix {
namespace {

void writeConsoleForm(WideReal value) {
    writeReal(standardOutput, value, consoleFormWidth, consoleFormDecimals);
}

void lineEnd() {
    writeLineEnd(standardOutput);
    ioCheck();
}

void question(std::string_view text) {
    writeString(standardOutput, text, 0);
    endStatement(standardOutput);
    ioCheck();
}

// A question answered with anything but Y ends the dialogue without change.
bool answeredYes() {
    if (lastKey == 'Y') return true;
    lineEnd();
    writeString(standardOutput, "No modifications done.", 0);
    lineEnd();
    return false;
}

void report() {
    nowOrShift = currentDaynum();
    writeString(standardOutput, "It is now daynum ", 0);
    writeConsoleForm(real6ToWide(nowOrShift));
    lineEnd();
    writeString(standardOutput, "It has been ", 0);
    writeConsoleForm(real6ToWide(nowOrShift) - real6ToWide(latestDaynum));
    writeString(standardOutput, " days since the last event occured.", 0);
    lineEnd();
}

void readShift() {
    WideReal typed = readReal(standardInput);
    nowOrShift = wideToReal6(typed);
    skipLine(standardInput);
    ioCheck();
}

Real6 shifted(Real6 daynum) {
    return wideToReal6(real6ToWide(daynum) + real6ToWide(nowOrShift));
}

void updateGame() {
    writeString(standardOutput, "\rUpdating game #", 0);
    writeInteger(standardOutput, gameLoop, 0);
    endStatement(standardOutput);
    ioCheck();
    GameRecord game = readGame(gameLoop);
    game.gameDaynum = shifted(game.gameDaynum);
    for (playerLoop = 1; playerLoop <= GameRecord::players; ++playerLoop) {
        game.playerDaynum[playerLoop] = shifted(game.playerDaynum[playerLoop]);
    }
    writeGame(gameLoop, game);
}

}  // namespace

void waitForKey() {
    while (!keyWaiting()) {
    }
    lastKey = upperAscii(nextKey());
}

void shiftDialogue() {
    report();
    question("Would you like to add a constant number of days to every daynum? ");
    waitForKey();
    if (!answeredYes()) return;
    lineEnd();
    question("How many days shall I add to every game? ");
    readShift();
    writeString(standardOutput, "Add ", 0);
    writeConsoleForm(real6ToWide(nowOrShift));
    question(" days to every Vantorra game event? ");
    waitForKey();
    if (!answeredYes()) return;
    lineEnd();
    for (gameLoop = 1; gameLoop <= lastGameNumber; ++gameLoop) {
        if (gameExists(gameLoop)) updateGame();
    }
    lineEnd();
    writeString(standardOutput, "Modifications done.", 0);
    lineEnd();
}

}  // namespace chronofix
