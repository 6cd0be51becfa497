// Writing a GameRecord as a game data file: the 127 lines of the layout, each
// one write statement (the item write, the line end, the failure check),
// through the replacing driver so that the file on disk is the old one or the
// whole new one.
#include "runtime/numbertext.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "runtime/textfile.h"
#include "store/gamefiles.h"
#include "store/gamelayout.h"
#include "store/gamerecord.h"
#include "store/gamesource.h"

namespace chronofix {

namespace {

// Each helper is one statement; its check carries the place of the caller.
void writeIntegerLine(TextFile& file, std::int32_t value,
                      SourceLocation where = SourceLocation::current()) {
    writeInteger(file, value, 0);
    writeLineEnd(file);
    ioCheck(file, where);
}

void writeDaynumLine(TextFile& file, Real6 daynum,
                     SourceLocation where = SourceLocation::current()) {
    writeReal(file, real6ToWide(daynum), fileFormWidth, -1);
    writeLineEnd(file);
    ioCheck(file, where);
}

void writeTextLine(TextFile& file, const std::string& text,
                   SourceLocation where = SourceLocation::current()) {
    writeString(file, text, 0);
    writeLineEnd(file);
    ioCheck(file, where);
}

void writeFlagLine(TextFile& file, bool flag, SourceLocation where = SourceLocation::current()) {
    writeChar(file, flag ? 'T' : 'F', 0);
    writeLineEnd(file);
    ioCheck(file, where);
}

// The header value with its flags put back; the third flag of the reader
// (1000 for a trailing value of 99) is never written.
std::int32_t headerLine(const GameRecord& game) {
    auto value = static_cast<std::uint16_t>(game.headerValue + (game.flagHundred ? 100 : 0) +
                                            (game.flagTenThousand ? 10000 : 0));
    return value;
}

// Every field has its own statement, so a failure's place tells which one.
void writeLine(TextFile& file, const GameLine& line, const GameRecord& game) {
    const int i = line.item;
    switch (line.field) {
        case GameField::header:
            writeIntegerLine(file, headerLine(game));
            return;
        case GameField::gameDaynum:
            writeDaynumLine(file, game.gameDaynum);
            return;
        case GameField::playerName:
            writeTextLine(file, game.playerName[i]);
            return;
        case GameField::playerFlag:
            writeFlagLine(file, game.playerFlag[i]);
            return;
        case GameField::playerDaynum:
            writeDaynumLine(file, game.playerDaynum[i]);
            return;
        case GameField::playerCounter:
            writeIntegerLine(file, game.playerCounter[i][line.counter]);
            return;
        case GameField::gameByte:
            writeIntegerLine(file, game.gameByte);
            return;
        case GameField::territoryValue:
            writeIntegerLine(file, game.territoryValue[i]);
            return;
        case GameField::territoryOwner:
            writeIntegerLine(file, game.territoryOwner[i]);
            return;
        case GameField::closingText:
            writeTextLine(file, game.closingText[i]);
            return;
        case GameField::trailingValue:
            writeIntegerLine(file, game.trailingValue);
            return;
    }
}

}  // namespace

// Every line of the layout, the optional ones too.
// A failure of the staging (no room for the new file, a write the disk
// refused, a game made read-only since the start) names the game.
void stageGame(transaction::Update& update, const std::string& fileName, const GameRecord& game,
               platform::FoundFile& source) {
    TextFile file;
    explainFailure(
        [&] {
            assignReplacing(file, fileName, source, update);
            openForWriting(file);
            ioCheck(file);
            for (const GameLine& line : gameLayout) writeLine(file, line, game);
            closeFile(file);
            ioCheck(file);
            // Where the update does not hold the game across its rename, the
            // game read is closed here: a failure names it too.
            stopOnFailure(source.release());
        },
        [&](const RunEnd& end) { return stderrLine::newFileFailed(fileName, end.exitCode); });
}

}  // namespace chronofix
