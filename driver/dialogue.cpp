// The shift dialogue and the update pass: today's daynum and the days since
// the last event, two one-key questions around the typed number of days, then
// every present game read, shifted in memory and written to a temporary file,
// and all of them renamed into place at the end, or none.
#include <string>
#include <utility>

#include "clock/daynum.h"
#include "console/console.h"
#include "driver/elapsed.h"
#include "driver/passes.h"
#include "driver/runlog.h"
#include "driver/sysop.h"
#include "driver/unattended.h"
#include "platform/names.h"
#include "runtime/numbertext.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"
#include "store/mark.h"
#include "store/transaction.h"
#include "transaction/update.h"

namespace chronofix {
namespace {

void writeConsoleForm(WideReal value) {
    writeReal(standardOutput, value, consoleFormWidth, consoleFormDecimals);
}

// Each writer is one statement; its check carries the place of the caller.
void lineEnd(SourceLocation where = SourceLocation::current()) {
    writeLineEnd(standardOutput);
    ioCheck(standardOutput, where);
}

void writeLine(std::string_view text, SourceLocation where = SourceLocation::current()) {
    writeString(standardOutput, text, 0);
    writeLineEnd(standardOutput);
    ioCheck(standardOutput, where);
}

void question(std::string_view text, SourceLocation where = SourceLocation::current()) {
    writeString(standardOutput, text, 0);
    endStatement(standardOutput);
    ioCheck(standardOutput, where);
}

void report(Real6 today, const Extremes& extremes) {
    writeString(standardOutput, "It is now daynum ", 0);
    writeConsoleForm(real6ToWide(today));
    lineEnd();
    writeString(standardOutput, "It has been ", 0);
    writeConsoleForm(real6ToWide(today) - real6ToWide(extremes.latestDaynum));
    writeString(standardOutput, " days since the last event occured.", 0);
    lineEnd();
}

// The overflow check's place is the caller's: the game daynum's or a player's.
Real6 shifted(Real6 daynum, Real6 shift, SourceLocation where = SourceLocation::current()) {
    return wideToReal6(real6ToWide(daynum) + real6ToWide(shift), where);
}

void updateGame(transaction::Update& update, std::int16_t gameNumber, const std::string& name,
                platform::FoundFile opened, Real6 shift) {
    writeString(standardOutput, "\rUpdating game #", 0);
    writeInteger(standardOutput, gameNumber, 0);
    endStatement(standardOutput);
    ioCheck(standardOutput);
    ReadGame read = readGameFile(std::move(opened));
    GameRecord& game = read.game;
    explainFailure(
        [&] {
            game.gameDaynum = shifted(game.gameDaynum, shift);
            for (int player = 1; player <= GameRecord::players; ++player) {
                game.playerDaynum[player] = shifted(game.playerDaynum[player], shift);
            }
        },
        [&](const RunEnd&) {
            return platform::quotedName(name) +
                   ": a daynum shifted is too large for the game's number form";
        });
    stageGame(update, name, game, read.source);
}

// A game removed since the analysis pass is passed over; when every one of
// them is gone there is nothing to rewrite, and the run says so. The update
// is abandoned by its end, however the run leaves this pass, unless it was
// committed. Gives the number of games shifted.
int updatePass(const GameDirectory& games, OpenGames& open, platform::DirectoryLocks& locks,
               Real6 shift, const Extremes& extremes) {
    transaction::Update update{open.handleCeiling(), locks, leftBehindTold()};
    {
        // A line a game: the terminal gets them a frame at a time, and all of
        // them before the flushes after the pass.
        const HeldOutput paced(theConsole());
        for (std::int16_t gameNumber = 1; gameNumber <= lastGameNumber; ++gameNumber) {
            const std::string& name = games.dataFileName(gameNumber);
            platform::FoundFile source;
            if (!open.reopen(gameNumber, games.dataFile(gameNumber), source)) continue;
            updateGame(update, gameNumber, name, std::move(source), shift);
        }
    }
    const std::size_t staged = update.staged();
    if (staged == 0) {
        lineEnd();
        refuseRun(stderrLine::noGameLeft(extremes.gamesRead), noGameExit);
    }
    // The mark moves with the games, in the same commit: both old or both
    // new, however the run ends.
    stageMark(update, games, real6ToWide(currentDaynum()));
    prepareStagedGames(update);
    // The last moment a Ctrl-C typed during the pass still changes nothing.
    endStatement(standardOutput);
    ioCheck(standardOutput);
    commitStagedGames(update);
    // Past the commit point: a Ctrl-C typed during the renames is no break.
    theConsole().ignoreBreaks();
    return static_cast<int>(staged);
}

}  // namespace

void shiftDialogue(Sysop& sysop, const Extremes& extremes, const GameDirectory& games,
                   OpenGames& open, platform::DirectoryLocks& locks, RunLedger& ledger) {
    const Real6 today = currentDaynum();
    report(today, extremes);
    // A question answered with anything but Y ends the dialogue without change.
    question("Would you like to add a constant number of days to every daynum? ");
    if (sysop.answer() != 'Y') {
        lineEnd();
        writeLine("No modifications done.");
        return;
    }
    lineEnd();
    question("How many days shall I add to every game? ");
    const std::optional<Real6> days = sysop.daysToAdd(today, extremes);
    if (!days) {
        writeLine("No modifications done.");
        sysop.notShifted(sysop.nothingToAdd(extremes), ledger);
        return;
    }
    const Real6 shift = *days;
    writeString(standardOutput, "Add ", 0);
    writeConsoleForm(real6ToWide(shift));
    question(" days to every Vantorra game event? ");
    if (sysop.answer() != 'Y') {
        lineEnd();
        writeLine("No modifications done.");
        return;
    }
    lineEnd();
    ledger.days = real6ToWide(shift);
    noteChange(ledger);
    const int shiftedGames = updatePass(games, open, locks, shift, extremes);
    ledger.gamesShifted = shiftedGames;
    noteChange(ledger);
    endPastTheCommit(
        ledger, "\r\nModifications done.", [&] { sysop.shifted(ledger); },
        stderrLine::outputLostAfterShift);
}

}  // namespace chronofix
