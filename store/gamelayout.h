// The layout of a game data file: its 127 lines in order, each with what it
// holds (its kind), the GameRecord field it carries and, for an integer, the
// range the field can hold. The reader and the writer both walk this table,
// and the tests name lines by it instead of counting them out.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "store/gamerecord.h"

namespace chronofix {

// How a line is read and written: an integer, a daynum in the file form, a
// text of at most GameRecord::textLength characters, or a "T"/"F" flag.
enum class LineKind : std::uint8_t { integer, daynum, text, flag };

enum class GameField : std::uint8_t {
    header,  // the header value with its flags
    gameDaynum,
    playerName,
    playerFlag,
    playerDaynum,
    playerCounter,
    gameByte,
    territoryValue,
    territoryOwner,
    closingText,
    trailingValue,
};

// Every file has the required lines. A file may end before the closing texts
// (one end test stands before all three of them) and before the trailing
// value (tested on its own).
enum class GamePart : std::uint8_t { required, closing, trailing };

struct GameLine {
    int number = 0;  // counted from 1
    LineKind kind = LineKind::integer;
    GameField field = GameField::header;
    GamePart part = GamePart::required;
    int item = 0;          // the player, territory or closing text, from 1; 0 for the game's own
    int counter = 0;       // a player's counter, from 1
    std::int32_t low = 0;  // the range of an integer line
    std::int32_t high = 0;
};

inline constexpr int gameLineCount = 127;

namespace layout_detail {

constexpr std::int32_t int16Low = -32768;
constexpr std::int32_t int16High = 32767;

constexpr std::array<GameLine, gameLineCount> build() {
    std::array<GameLine, gameLineCount> lines{};
    int at = 0;
    auto add = [&](LineKind kind, GameField field, int item = 0, int counter = 0,
                   std::int32_t low = 0, std::int32_t high = 0) {
        GamePart part = field == GameField::closingText     ? GamePart::closing
                        : field == GameField::trailingValue ? GamePart::trailing
                                                            : GamePart::required;
        lines[static_cast<std::size_t>(at)] = {at + 1, kind, field, part, item, counter, low, high};
        ++at;
    };
    add(LineKind::integer, GameField::header, 0, 0, 0, 65535);
    add(LineKind::daynum, GameField::gameDaynum);
    for (int p = 1; p <= GameRecord::players; ++p) {
        add(LineKind::text, GameField::playerName, p);
        add(LineKind::flag, GameField::playerFlag, p);
        add(LineKind::daynum, GameField::playerDaynum, p);
        for (int c = 1; c <= GameRecord::countersPerPlayer; ++c) {
            add(LineKind::integer, GameField::playerCounter, p, c, int16Low, int16High);
        }
    }
    add(LineKind::integer, GameField::gameByte, 0, 0, 0, 255);
    for (int t = 1; t <= GameRecord::territories; ++t) {
        add(LineKind::integer, GameField::territoryValue, t, 0, int16Low, int16High);
        add(LineKind::integer, GameField::territoryOwner, t, 0, 1, GameRecord::players);
    }
    for (int i = 1; i <= GameRecord::closingTexts; ++i) {
        add(LineKind::text, GameField::closingText, i);
    }
    add(LineKind::integer, GameField::trailingValue, 0, 0, int16Low, int16High);
    return lines;
}

}  // namespace layout_detail

inline constexpr std::array<GameLine, gameLineCount> gameLayout = layout_detail::build();

// The number of the line that carries a field (of player, territory or
// closing text `item`, counter `counter`); 0 when there is none.
constexpr int lineOf(GameField field, int item = 0, int counter = 0) {
    for (const GameLine& line : gameLayout) {
        if (line.field == field && line.item == item && line.counter == counter) {
            return line.number;
        }
    }
    return 0;
}

// The lines of one part, in file order.
constexpr std::span<const GameLine> linesOf(GamePart part) {
    std::size_t first = 0;
    while (first < gameLayout.size() && gameLayout[first].part != part) ++first;
    std::size_t end = first;
    while (end < gameLayout.size() && gameLayout[end].part == part) ++end;
    return std::span<const GameLine>(gameLayout).subspan(first, end - first);
}

inline constexpr int headerLine = lineOf(GameField::header);
inline constexpr int gameDaynumLine = lineOf(GameField::gameDaynum);
constexpr int playerNameLine(int p) {
    return lineOf(GameField::playerName, p);
}
constexpr int playerFlagLine(int p) {
    return lineOf(GameField::playerFlag, p);
}
constexpr int playerDaynumLine(int p) {
    return lineOf(GameField::playerDaynum, p);
}
constexpr int playerCounterLine(int p, int c) {
    return lineOf(GameField::playerCounter, p, c);
}
inline constexpr int gameByteLine = lineOf(GameField::gameByte);
constexpr int territoryValueLine(int t) {
    return lineOf(GameField::territoryValue, t);
}
constexpr int territoryOwnerLine(int t) {
    return lineOf(GameField::territoryOwner, t);
}
constexpr int closingTextLine(int i) {
    return lineOf(GameField::closingText, i);
}
inline constexpr int firstClosingLine = closingTextLine(1);
inline constexpr int trailingLine = lineOf(GameField::trailingValue);
// A file may end after this line and still read.
inline constexpr int lastRequiredLine = firstClosingLine - 1;

}  // namespace chronofix
