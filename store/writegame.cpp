// Writing gameRecord as a game data file: 127 lines, each one write statement
// (the item write, the line end, the failure check), through the replacing
// driver so that the file on disk is the old one or the whole new one.
#include "runtime/runstop.h"
#include "runtime/numbertext.h"
#include "runtime/textfile.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"
#include "store/replacing_driver.h"

namespace chronofix {

namespace {

// Each helper is one statement; its check carries the place of the caller.
void writeIntegerLine(TextFile& file, std::int32_t value,
                      SourceLocation where = SourceLocation::current()) {
    writeInteger(file, value, 0);
    writeLineEnd(file);
    ioCheck(where);
}

void writeDaynumLine(TextFile& file, Real6 daynum,
                     SourceLocation where = SourceLocation::current()) {
    writeReal(file, real6ToWide(daynum), fileFormWidth, -1);
    writeLineEnd(file);
    ioCheck(where);
}

void writeTextLine(TextFile& file, const std::string& text,
                   SourceLocation where = SourceLocation::current()) {
    writeString(file, text, 0);
    writeLineEnd(file);
    ioCheck(where);
}

void writeFlagLine(TextFile& file, bool flag, SourceLocation where = SourceLocation::current()) {
    writeChar(file, flag ? 'T' : 'F', 0);
    writeLineEnd(file);
    ioCheck(where);
}

// The header value with its flags put back; the third flag of the reader
// (1000 for a trailing value of 99) is never written.
std::int32_t headerLine() {
    auto value =
        static_cast<std::uint16_t>(gameRecord.headerValue + (gameRecord.flagHundred ? 100 : 0) +
                                   (gameRecord.flagTenThousand ? 10000 : 0));
    return value;
}

void writePlayer(TextFile& file, int p) {
    writeTextLine(file, gameRecord.playerName[p]);
    writeFlagLine(file, gameRecord.playerFlag[p]);
    writeDaynumLine(file, gameRecord.playerDaynum[p]);
    for (int c = 1; c <= GameRecord::countersPerPlayer; ++c) {
        writeIntegerLine(file, gameRecord.playerCounter[p][c]);
    }
}

}  // namespace

void writeGameRecord(std::int16_t gameNumber) {
    TextFile file;
    assignReplacing(file, gameDataFileName(gameNumber));
    openForWriting(file);
    ioCheck();
    writeIntegerLine(file, headerLine());
    writeDaynumLine(file, gameRecord.gameDaynum);
    for (int p = 1; p <= GameRecord::players; ++p) writePlayer(file, p);
    writeIntegerLine(file, gameRecord.gameByte);
    for (int t = 1; t <= GameRecord::territories; ++t) {
        writeIntegerLine(file, gameRecord.territoryValue[t]);
        writeIntegerLine(file, gameRecord.territoryOwner[t]);
    }
    for (int i = 1; i <= GameRecord::closingTexts; ++i) {
        writeTextLine(file, gameRecord.closingText[i]);
    }
    writeIntegerLine(file, gameRecord.trailingValue);
    closeFile(file);
    ioCheck();
}

}  // namespace chronofix
