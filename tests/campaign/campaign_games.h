// The made-up games of the fault campaign: twenty game data files of
// different sizes in the canonical form that the utility writes back, each
// known both as it is and as it must read after the shift. Every daynum is a
// whole number of quarter days, so a shift by a quarter-day amount is exact
// and the shifted file can be written down here without the program.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tests/support/game_text.h"

namespace chronofix::campaign {

// The game numbers, in the order both passes visit them: spread over the
// whole range so that the passes spend time between games too, and covering
// the two- and three-digit names.
inline const std::vector<int> gameNumbers = {1,   2,   9,   10,  17,  33,  50,  64,  77,  99,
                                             100, 101, 128, 150, 177, 200, 222, 240, 254, 255};

// Game numbers that have a record file but no data file.
inline const std::vector<int> lonelyRecords = {5, 120, 253};

// The shift every campaign run types, and the same in quarter days.
inline constexpr const char* shiftTyped = "12.75";
inline constexpr const char* shiftConfirmation = "Add 12.7500 days to every Vantorra game event?";
inline constexpr long shiftQuarters = 51;

inline std::string stem(int number) {
    std::string digits = std::to_string(number);
    return "VNT" + (digits.size() == 1 ? "0" + digits : digits);
}
inline std::string dataName(int number) {
    return stem(number) + ".DAT";
}
inline std::string recordName(int number) {
    return stem(number) + ".REC";
}

// One game: every field of its file, chosen from its number.
struct CampaignGame {
    int number = 1;
    int headerLine = 0;
    long gameQuarters = 0;
    std::array<std::string, 6> names;
    std::array<long, 6> playerQuarters{};
    std::array<std::array<int, 3>, 6> counters{};
    int gameByte = 0;
    int wideTerritories = 0;  // how many territory values take six characters
    std::array<std::string, 3> closing{"NONE", "NONE", "NONE"};
    int trailing = 1;

    // The file as it is before the run (shift 0) or after it.
    std::string text(long shift = 0) const {
        testing::GameText game;
        game.header(std::to_string(headerLine));
        game.gameDaynum(testing::daynumText(gameQuarters + shift));
        for (int p = 1; p <= 6; ++p) {
            game.playerName(p, names[p - 1]).playerFlag(p, (number + p - 1) % 2 == 0);
            game.playerDaynum(p, testing::daynumText(playerQuarters[p - 1] + shift));
            for (int c = 1; c <= 3; ++c) game.playerCounter(p, c, counters[p - 1][c - 1]);
        }
        game.gameByte(gameByte);
        for (int t = 1; t <= 42; ++t) {
            game.territory(t, t <= wideTerritories ? -32000 - t : t % 10, (number + t) % 6 + 1);
        }
        for (int i = 1; i <= 3; ++i) game.closingText(i, closing[i - 1]);
        game.trailing(std::to_string(trailing));
        return game.text();
    }
    std::string shifted() const { return text(shiftQuarters); }
};

inline std::string letters(int count, int from) {
    std::string s;
    for (int i = 0; i < count; ++i) s += static_cast<char>('A' + (from + i) % 26);
    return s;
}

inline CampaignGame makeGame(int number) {
    CampaignGame g;
    g.number = number;
    g.headerLine = number % 100 + (number % 3 == 0 ? 100 : 0) + (number % 5 == 0 ? 10000 : 0);
    g.gameQuarters = 4 * (2000 + number * 37 % 600) + number % 4;
    for (int p = 0; p < 6; ++p) {
        int length = (number * 5 + p * 7) % 18;
        g.names[p] = letters(length, number + p);
        // Empty slots hold 0.0, which the shift moves like any other daynum.
        g.playerQuarters[p] = length == 0 ? 0 : g.gameQuarters - 4 * p - (number + p) % 4;
        for (int c = 0; c < 3; ++c) {
            int wide = (number * 131 + p * 17 + c * 7) % 65536 - 32768;
            g.counters[p][c] = number % 4 == 0 ? (number + c) % 10 : wide;
        }
    }
    if (number == 128) g.playerQuarters[3] = 4 * 2700 + 3;  // the latest event: a player's
    g.gameByte = number;
    g.wideTerritories = number * 7 % 43;
    if (number % 2 == 0) g.closing = {letters(number % 18, 3), "NONE", letters(17, number)};
    g.trailing = number * 13 % 200 - 100;
    return g;
}

// Game 100 is made exactly a whole number of 128-byte blocks long, so that its
// last block goes out when the buffer fills, not at the close.
inline CampaignGame makeBlockSizedGame(int number) {
    CampaignGame g = makeGame(number);
    for (int wide = 0; wide <= 42; ++wide) {
        for (int length = 0; length <= 17; ++length) {
            g.wideTerritories = wide;
            g.closing[1] = letters(length, 1);
            if (g.text().size() % 128 == 0) return g;
        }
    }
    return g;
}

inline std::vector<CampaignGame> campaignGames() {
    std::vector<CampaignGame> games;
    for (int n : gameNumbers) games.push_back(n == 100 ? makeBlockSizedGame(n) : makeGame(n));
    return games;
}

// How many blocks the writer hands over for a game: one per 128 bytes, the
// last part block at the close.
inline int blockCount(const CampaignGame& g) {
    return static_cast<int>((g.text().size() + 127) / 128);
}

}  // namespace chronofix::campaign
