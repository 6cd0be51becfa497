// Reading a game data file into gameRecord. Each value is one read statement:
// the item read, the narrowing into its field (range check, or the rounding
// to Real6), the line skip, the failure check. The narrowing comes before the
// check, so a 0 delivered for a bad token or for missing data that lies
// outside its field's range ends the run with 201 before 106 or the file's
// own failure is reported.
#include "runtime/runstop.h"
#include "runtime/readvalues.h"
#include "runtime/textfile.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"

namespace chronofix {

namespace {

constexpr std::int32_t int16Low = -32768;
constexpr std::int32_t int16High = 32767;

// Line 1 carries the header value with three flags, taken off in this order.
// 1000 stands for a trailing value of 99; the writer never sets it and puts
// the trailing value on its own line instead.
void decodeHeader(std::uint16_t value) {
    gameRecord.flagTenThousand = value > 9999;
    if (gameRecord.flagTenThousand) value = static_cast<std::uint16_t>(value - 10000);
    gameRecord.trailingValue = value > 999 ? 99 : 1;
    if (value > 999) value = static_cast<std::uint16_t>(value - 1000);
    gameRecord.flagHundred = value > 99;
    if (gameRecord.flagHundred) value = static_cast<std::uint16_t>(value - 100);
    gameRecord.headerValue = value;
}

void readHeader(TextFile& file) {
    std::int32_t value = readInteger(file);
    rangeCheck(value, 0, 65535);
    decodeHeader(static_cast<std::uint16_t>(value));
    skipLine(file);
    ioCheck();
}

std::string readGameText(TextFile& file) {
    std::string text = readString(file, GameRecord::textLength);
    skipLine(file);
    ioCheck();
    return text;
}

void readPlayer(TextFile& file, int p) {
    gameRecord.playerName[p] = readGameText(file);
    gameRecord.playerFlag[p] = readChar(file) == 'T';  // "t" or anything else is false
    skipLine(file);
    ioCheck();
    gameRecord.playerDaynum[p] = wideToReal6(readReal(file));
    skipLine(file);
    ioCheck();
    for (int c = 1; c <= GameRecord::countersPerPlayer; ++c) {
        std::int32_t counter = readInteger(file);
        rangeCheck(counter, int16Low, int16High);
        gameRecord.playerCounter[p][c] = static_cast<std::int16_t>(counter);
        skipLine(file);
        ioCheck();
    }
}

void readTerritory(TextFile& file, int t) {
    std::int32_t value = readInteger(file);
    rangeCheck(value, int16Low, int16High);
    gameRecord.territoryValue[t] = static_cast<std::int16_t>(value);
    skipLine(file);
    ioCheck();
    std::int32_t owner = readInteger(file);
    rangeCheck(owner, 1, GameRecord::players);
    gameRecord.territoryOwner[t] = static_cast<std::uint8_t>(owner);
    skipLine(file);
    ioCheck();
}

bool endOfFile(TextFile& file, SourceLocation where = SourceLocation::current()) {
    bool atEnd = atEndOfFile(file);
    ioCheck(where);
    return atEnd;
}

// The closing texts and the trailing value are optional. The end test is made
// once before the three texts: a file that ends after the first or second of
// them reads the rest as empty texts.
void readClosing(TextFile& file) {
    for (int i = 1; i <= GameRecord::closingTexts; ++i) gameRecord.closingText[i] = "NONE";
    if (!endOfFile(file)) {
        for (int i = 1; i <= GameRecord::closingTexts; ++i) {
            gameRecord.closingText[i] = readGameText(file);
        }
    }
    if (!endOfFile(file)) {
        std::int32_t value = readInteger(file);
        rangeCheck(value, int16Low, int16High);
        gameRecord.trailingValue = static_cast<std::int16_t>(value);
        skipLine(file);
        ioCheck();
    }
}

}  // namespace

void readGameRecord(std::int16_t gameNumber) {
    TextFile file;
    assignName(file, gameDataFileName(gameNumber));
    openForReading(file);
    ioCheck();
    readHeader(file);
    gameRecord.gameDaynum = wideToReal6(readReal(file));
    skipLine(file);
    ioCheck();
    for (int p = 1; p <= GameRecord::players; ++p) readPlayer(file, p);
    std::int32_t gameByte = readInteger(file);
    rangeCheck(gameByte, 0, 255);
    gameRecord.gameByte = static_cast<std::uint8_t>(gameByte);
    skipLine(file);
    ioCheck();
    for (int t = 1; t <= GameRecord::territories; ++t) readTerritory(file, t);
    readClosing(file);
    closeFile(file);
    ioCheck();
}

}  // namespace chronofix
