// The analysis pass: removes every game's record file, reads every present
// game and keeps the latest event daynum and the earliest game daynum, showing
// each new extreme on the status line at once.
#include "driver/passes.h"
#include "runtime/numbertext.h"
#include "runtime/runstop.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"

namespace chronofix {
namespace {

// Strict comparisons in WideReal, so that a tie keeps the lower game number.
bool isLater(const Extremes& found, Real6 candidate) {
    return real6ToWide(found.latestDaynum) < real6ToWide(candidate);
}
bool isEarlier(const Extremes& found, Real6 candidate) {
    return real6ToWide(found.earliestDaynum) > real6ToWide(candidate);
}

class Analysis {
  public:
    explicit Analysis(Console& console) : console_(console) {
        found_.latestDaynum = wideToReal6(0.0L);
        found_.earliestDaynum = wideToReal6(99999.0L);
    }

    void take(std::int16_t gameNumber, const GameRecord& game) {
        const auto number = static_cast<std::uint8_t>(gameNumber);
        if (isLater(found_, game.gameDaynum)) takeLatest(game.gameDaynum, number);
        if (isEarlier(found_, game.gameDaynum)) {
            found_.earliestDaynum = game.gameDaynum;
            found_.earliestGame = number;
            showExtremes(console_, found_);
        }
        for (int player = 1; player <= GameRecord::players; ++player) {
            Real6 daynum = game.playerDaynum[player];
            if (isLater(found_, daynum)) takeLatest(daynum, number);
        }
    }

    const Extremes& found() const { return found_; }

  private:
    void takeLatest(Real6 daynum, std::uint8_t gameNumber) {
        found_.latestDaynum = daynum;
        found_.latestGame = gameNumber;
        showExtremes(console_, found_);
    }

    Console& console_;
    Extremes found_;
};

}  // namespace

Extremes analysisPass(Console& console) {
    Analysis analysis(console);
    for (std::int16_t gameNumber = 1; gameNumber <= lastGameNumber; ++gameNumber) {
        removeRecordFile(gameRecordFileName(gameNumber));
        if (!gameExists(gameNumber)) continue;
        analysis.take(gameNumber, readGame(gameNumber));
    }
    return analysis.found();
}

// Carriage return, the new text, then clear what a longer earlier text left.
// The text is one write statement, so it reaches the screen in one piece.
void showExtremes(Console& console, const Extremes& extremes) {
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
    ioCheck();
    console.clearToLineEnd();
}

}  // namespace chronofix
