// The GameRecord, the in-memory image of one game data file, and its reader
// and writer. A pass reads a game into a record of its own; the update pass
// writes every changed record to a temporary file of its own and renames
// them all at the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/regular.h"
#include "runtime/real6.h"
#include "transaction/update.h"

namespace chronofix {

// A fixed array numbered from 1, as the game numbers its players, counters,
// territories and closing texts.
template <typename T, int N>
struct Numbered {
    std::array<T, N> items{};
    T& operator[](int i) { return items[static_cast<std::size_t>(i - 1)]; }
    const T& operator[](int i) const { return items[static_cast<std::size_t>(i - 1)]; }
    friend bool operator==(const Numbered&, const Numbered&) = default;
};

struct GameRecord {
    static constexpr int players = 6;
    static constexpr int countersPerPlayer = 3;
    static constexpr int territories = 42;
    static constexpr int closingTexts = 3;
    static constexpr int textLength = 17;  // player names and closing texts

    std::uint16_t headerValue = 0;  // line 1 with its flags taken off
    bool flagTenThousand = false;   // line 1 carried 10000
    bool flagHundred = false;       // line 1 carried 100
    Real6 gameDaynum;
    Numbered<std::string, players> playerName;  // at most textLength characters
    Numbered<bool, players> playerFlag;         // "T" or "F" in the file
    Numbered<Real6, players> playerDaynum;
    Numbered<Numbered<std::int16_t, countersPerPlayer>, players> playerCounter;
    std::uint8_t gameByte = 0;
    Numbered<std::int16_t, territories> territoryValue;
    Numbered<std::uint8_t, territories> territoryOwner;  // player 1 to 6
    Numbered<std::string, closingTexts> closingText;     // "NONE" when the file has none
    std::int16_t trailingValue = 0;                      // 1 or 99 when the file has none

    friend bool operator==(const GameRecord&, const GameRecord&) = default;
};

// A game as read, with the open file it came from.
struct ReadGame {
    GameRecord game;
    platform::FoundFile source;
};

// The game's data file as a record, read through the file a pass opened
// (gamefiles.h openGame), the file kept open; every failure ends the run.
ReadGame readGameFile(platform::FoundFile source);
// The record alone, the file closed again.
GameRecord readGame(platform::FoundFile source);

// Writes `game` in its 127 canonical lines into a temporary file staged in
// `update` for its commit (store/transaction.h), which replaces the file
// `source` holds whole or not at all, and only while its name still holds
// it; the source is closed, nothing is renamed. Every failure ends the run.
void stageGame(transaction::Update& update, const std::string& fileName, const GameRecord& game,
               platform::FoundFile& source);

}  // namespace chronofix
