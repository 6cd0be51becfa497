// Reading a game data file into a GameRecord, line by line as the layout
// lists them. Each value is one read statement: the item read, the narrowing
// into its field (range check, or the rounding to Real6), the line skip, the
// failure check. The narrowing comes before the check, so a 0 delivered for a
// bad token or for missing data that lies outside its field's range ends the
// run with 201 before 106 or the file's own failure is reported. Every field
// has its own statement below, so a failure's place tells which field it was.
#include <string>
#include <utility>

#include "platform/names.h"
#include "runtime/readvalues.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "runtime/textfile.h"
#include "store/gamefiles.h"
#include "store/gamelayout.h"
#include "store/gamerecord.h"
#include "store/gamesource.h"

namespace chronofix {

namespace {

// The item reads with their narrowing; a failed narrowing carries the place
// of the caller.
std::int32_t readInRange(TextFile& file, const GameLine& line,
                         SourceLocation where = SourceLocation::current()) {
    std::int32_t value = readInteger(file);
    rangeCheck(value, line.low, line.high, where);
    return value;
}

Real6 readDaynum(TextFile& file, SourceLocation where = SourceLocation::current()) {
    return wideToReal6(readReal(file), where);
}

std::string readText(TextFile& file) {
    return readString(file, GameRecord::textLength);
}

bool readFlag(TextFile& file) {
    return readChar(file) == 'T';  // "t" or anything else is false
}

// The end of a read statement; its check carries the place of the caller.
void endLine(TextFile& file, SourceLocation where = SourceLocation::current()) {
    skipLine(file);
    ioCheck(file, where);
}

// Line 1 carries the header value with three flags, taken off in this order.
// 1000 stands for a trailing value of 99; the writer never sets it and puts
// the trailing value on its own line instead.
void decodeHeader(std::uint16_t value, GameRecord& game) {
    game.flagTenThousand = value > 9999;
    if (game.flagTenThousand) value = static_cast<std::uint16_t>(value - 10000);
    game.trailingValue = value > 999 ? 99 : 1;
    if (value > 999) value = static_cast<std::uint16_t>(value - 1000);
    game.flagHundred = value > 99;
    if (game.flagHundred) value = static_cast<std::uint16_t>(value - 100);
    game.headerValue = value;
}

void readLine(TextFile& file, const GameLine& line, GameRecord& game) {
    const int i = line.item;
    switch (line.field) {
        case GameField::header:
            decodeHeader(static_cast<std::uint16_t>(readInRange(file, line)), game);
            endLine(file);
            return;
        case GameField::gameDaynum:
            game.gameDaynum = readDaynum(file);
            endLine(file);
            return;
        case GameField::playerName:
            game.playerName[i] = readText(file);
            endLine(file);
            return;
        case GameField::playerFlag:
            game.playerFlag[i] = readFlag(file);
            endLine(file);
            return;
        case GameField::playerDaynum:
            game.playerDaynum[i] = readDaynum(file);
            endLine(file);
            return;
        case GameField::playerCounter:
            game.playerCounter[i][line.counter] =
                static_cast<std::int16_t>(readInRange(file, line));
            endLine(file);
            return;
        case GameField::gameByte:
            game.gameByte = static_cast<std::uint8_t>(readInRange(file, line));
            endLine(file);
            return;
        case GameField::territoryValue:
            game.territoryValue[i] = static_cast<std::int16_t>(readInRange(file, line));
            endLine(file);
            return;
        case GameField::territoryOwner:
            game.territoryOwner[i] = static_cast<std::uint8_t>(readInRange(file, line));
            endLine(file);
            return;
        case GameField::closingText:
            game.closingText[i] = readText(file);
            endLine(file);
            return;
        case GameField::trailingValue:
            game.trailingValue = static_cast<std::int16_t>(readInRange(file, line));
            endLine(file);
            return;
    }
}

constexpr std::size_t tokenShown = 20;  // of the token found, in a message

std::string fieldName(const GameLine& line) {
    const std::string item = std::to_string(line.item);
    switch (line.field) {
        case GameField::header:
            return "header";
        case GameField::gameDaynum:
            return "game daynum";
        case GameField::playerName:
            return "player " + item + " name";
        case GameField::playerFlag:
            return "player " + item + " flag";
        case GameField::playerDaynum:
            return "player " + item + " daynum";
        case GameField::playerCounter:
            return "player " + item + " counter " + std::to_string(line.counter);
        case GameField::gameByte:
            return "game byte";
        case GameField::territoryValue:
            return "territory " + item + " value";
        case GameField::territoryOwner:
            return "territory " + item + " owner";
        case GameField::closingText:
            return "closing text " + item;
        case GameField::trailingValue:
            return "trailing value";
    }
    return "";
}

std::string expected(const GameLine& line) {
    if (line.kind == LineKind::daynum) return "a daynum";
    return "a whole number from " + std::to_string(line.low) + " to " + std::to_string(line.high);
}

// The token a number read took, quoted, as far as it was kept.
std::string found(const TextFile& file) {
    if (file.lastTokenLength == 0) return "the end of the file";
    std::string_view token = lastTokenOf(file);
    const bool cut = file.lastTokenCut || token.size() > tokenShown;
    if (token.size() > tokenShown) token = token.substr(0, tokenShown);
    return platform::quotedName(token) + (cut ? "..." : "");
}

// "'VNT05.DAT': line 2: game daynum: found 'x2400', expected a daynum". A
// failure of the file itself, still pending, is named before any value that
// the read delivered in its place: 201 for such a 0 is not the cause.
std::string explainLine(const TextFile& file, const GameLine& line, const RunEnd& end) {
    const std::string where =
        platform::quotedName(file.name) + ": line " + std::to_string(line.number) + ": ";
    const int pending = file.failure;
    if (pending != 0 && pending != failure::invalidNumber) {
        return where + std::string(failureMeaning(pending));
    }
    const std::string what = fieldName(line) + ": found " + found(file);
    if (end.exitCode == failure::realOverflow && pending == 0) {
        return where + what + ", too large for the game's number form";
    }
    return where + what + ", expected " + expected(line);
}

// A file whose lines end in LF alone reads as one long line: the line a
// stop names is not where the file is wrong, and the sysop must be told why.
std::string lineEnds(const TextFile& file) {
    if (!file.bareLineFeed) return "";
    return " (its lines end in LF alone, not in the CR LF that the game writes and reads)";
}

void readLines(TextFile& file, std::span<const GameLine> lines, GameRecord& game) {
    for (const GameLine& line : lines) {
        explainFailure(
            [&] { readLine(file, line, game); },
            [&](const RunEnd& end) { return explainLine(file, line, end) + lineEnds(file); });
    }
}

// A failure of the file outside its lines (the end test, the close).
std::string explainFile(const TextFile& file, const RunEnd& end) {
    return platform::quotedName(file.name) + ": " + std::string(failureMeaning(end.exitCode));
}

bool endOfFile(TextFile& file, SourceLocation where = SourceLocation::current()) {
    bool atEnd = atEndOfFile(file);
    ioCheck(file, where);
    return atEnd;
}

// The closing texts and the trailing value are optional. The end test is made
// once before the three texts: a file that ends after the first or second of
// them reads the rest as empty texts. A file without a trailing line keeps
// the value line 1 stood for.
void readOptionalTail(TextFile& file, GameRecord& game) {
    for (int i = 1; i <= GameRecord::closingTexts; ++i) game.closingText[i] = "NONE";
    if (!endOfFile(file)) readLines(file, linesOf(GamePart::closing), game);
    if (!endOfFile(file)) readLines(file, linesOf(GamePart::trailing), game);
}

}  // namespace

// The file is read through the source's handle, which the text file does not
// close: the source keeps it for the rewrite.
ReadGame readGameFile(platform::FoundFile source) {
    ReadGame read;
    TextFile file;
    read.source = std::move(source);
    readFrom(file, read.source);
    explainFailure(
        [&] {
            readLines(file, linesOf(GamePart::required), read.game);
            readOptionalTail(file, read.game);
            closeFile(file);
            ioCheck(file);
        },
        [&](const RunEnd& end) { return explainFile(file, end); });
    return read;
}

GameRecord readGame(platform::FoundFile source) {
    ReadGame read = readGameFile(std::move(source));
    stopOnFailure(read.source.release());
    return read.game;
}

}  // namespace chronofix
