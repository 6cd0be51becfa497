// Game data files for the end-to-end tests, written in the canonical form the
// utility writes back: 127 lines ended by CR LF, daynums in the file form.
#pragma once

#include <array>
#include <string>

#include "tests/support/file_bytes.h"
#include "tests/support/game_text.h"

namespace chronofix::testing {

struct GameFixture {
    std::string header = "3";
    std::string gameDaynum = daynumText(0);
    std::array<std::string, 6> names{"Alice", "Bob", "", "", "", ""};
    std::array<std::string, 6> playerDaynums{daynumText(0), daynumText(0), daynumText(0),
                                             daynumText(0), daynumText(0), daynumText(0)};
    std::string trailing = "1";

    // The lines of the file, each with its CR LF.
    std::string text() const {
        GameText game;
        game.header(header).gameDaynum(gameDaynum).gameByte(7);
        for (int p = 1; p <= 6; ++p) {
            game.playerName(p, names[p - 1]).playerFlag(p, p % 2 == 1);
            game.playerDaynum(p, playerDaynums[p - 1]);
            for (int c = 1; c <= 3; ++c) game.playerCounter(p, c, (p - 1) * 10 + c);
        }
        for (int t = 1; t <= 42; ++t) game.territory(t, t * 3 - 60, t % 2 + 1);
        game.closingText(1, "Alice").trailing(trailing);
        return game.text();
    }
};

}  // namespace chronofix::testing
