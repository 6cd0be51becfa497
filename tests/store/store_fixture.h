// What the store tests share: a game directory of their own as the current
// directory, a hand-made game data file in its canonical form, and a child
// process for runs that end through the failure stop. The game directory, the
// game text and the child come from the shared test support.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/seam.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"
#include "store/gamelayout.h"
#include "tests/support/child_outcome.h"
#include "tests/support/file_bytes.h"
#include "tests/support/game_text.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::storetest {

namespace fs = std::filesystem;
using testing::joined;

// The 127 lines of a game as the writer puts them out: every daynum in the
// file form, every integer without padding. Territory t holds the value
// t * 37 mod 200 - 50 and belongs to player t mod 6 + 1.
inline std::vector<std::string> canonicalLines() {
    struct Player {
        const char* name;
        bool flag;
        const char* daynum;
        int counters[3];
    };
    const Player players[] = {
        {"Alice", true, " 3.28712345678732E+0003", {3, -12, 0}},
        {"Bob the Builder", false, " 2.40050000000000E+0003", {32767, -32768, 7}},
        {"ABCDEFGHIJKLMNOPQ", true, " 5.00000000000000E-0001", {1, 2, 3}},
        {"", false, " 0.00000000000000E+0000", {0, 0, 0}},
        {"Eve", true, "-1.25000000000000E+0001", {10, 20, 30}},
        {"Zed", false, " 9.99990000000000E+0004", {-1, -2, -3}},
    };
    testing::GameText game;
    game.header("5").gameDaynum(" 3.81775000000000E+0003").gameByte(255);
    for (int p = 1; p <= 6; ++p) {
        const Player& player = players[p - 1];
        game.playerName(p, player.name).playerFlag(p, player.flag).playerDaynum(p, player.daynum);
        for (int c = 1; c <= 3; ++c) game.playerCounter(p, c, player.counters[c - 1]);
    }
    for (int t = 1; t <= 42; ++t) game.territory(t, t * 37 % 200 - 50, t % 6 + 1);
    game.closingText(1, "NONE").closingText(2, "The End").closingText(3, "X").trailing("-7");
    return game.lines();
}

inline std::vector<std::string> firstLines(std::vector<std::string> lines, std::size_t count) {
    lines.resize(count);
    return lines;
}

// The exit code and everything written to standard output by `body`, run in
// a child; 77 when `body` returned without ending the run.
using ChildRun = testing::ChildOutcome;
inline ChildRun runInChild(const std::function<void()>& body) {
    return testing::runInChild([&body] {
        runToEnd([&body] {
            body();
            endRun(77);
        });
    });
}

// The failure message of the stop, with any place.
inline ::testing::Matcher<std::string> failureMessage(int number) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return ::testing::MatchesRegex(std::string("Runtime error ") + digits +
                                   " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
}

// A directory of its own for each test, made the current directory, since the
// game files carry no directory part.
class GameDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        directory_.emplace("chronofix-store");
        inside_.emplace(directory_->path());
    }
    void TearDown() override {
        platform::setFaultHook({});
        inside_.reset();
        directory_.reset();
    }

    static void put(const fs::path& name, const std::string& bytes) {
        testing::writeFile(name, bytes);
    }
    static std::string contents(const fs::path& name) { return testing::readFile(name); }
    // Every name in a directory (the current one by default), sorted.
    static std::vector<std::string> names(const fs::path& where = ".") {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(where)) {
            // A run's lock file stays in every directory it locked, by design.
            if (entry.path().filename() == ".chronofix-lock") continue;
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    const fs::path& directory() const { return directory_->path(); }

  private:
    std::optional<testing::ScratchDirectory> directory_;
    std::optional<testing::InDirectory> inside_;
};

}  // namespace chronofix::storetest
