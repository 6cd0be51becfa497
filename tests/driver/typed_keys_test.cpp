// Keys as terminals and links deliver them, at the questions of a whole run:
// sequences cut by a slow link, keys typed ahead, Enter in its three forms,
// pasted text, terminal replies and mouse reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/game_fixture.h"
#include "tests/driver/pty_run.h"
#include "tests/harness/pty_session.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using harness::PtySession;
using ::testing::HasSubstr;
using ::testing::Not;

// Bytes sent together, then a pause before the next piece.
struct Piece {
    std::string bytes;
    int pauseMs = 0;
};

std::vector<Piece> byteByByte(const std::string& bytes, int pauseMs) {
    std::vector<Piece> pieces;
    for (char b : bytes) pieces.push_back({std::string(1, b), pauseMs});
    return pieces;
}

class TypedKeys : public ::testing::Test {
  protected:
    void SetUp() override {
        GameFixture game;
        game.gameDaynum = " 2.40025000000000E+0003";
        original_ = game.text();
        writeFile(dir_ / "VNT02.DAT", original_);
    }

    // Answers the first question with Y, then sends the pieces at the number
    // question.
    std::unique_ptr<PtySession> atTheNumber(const std::vector<Piece>& pieces) {
        auto s = std::make_unique<PtySession>(testBuildIn(dir_));
        EXPECT_TRUE(s->waitForText("Would you like"));
        s->send("y");
        EXPECT_TRUE(s->waitForText("How many days shall I add"));
        for (const Piece& p : pieces) {
            s->send(p.bytes);
            if (p.pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(p.pauseMs));
        }
        return s;
    }

    ScratchDirectory scratch_{"chronofix-keys"};
    fs::path dir_ = scratch_.path();
    std::string original_;
};

std::vector<Piece> operator+(std::vector<Piece> a, const std::vector<Piece>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(TypedKeys, TheNumberIsTheOneTyped) {
    const struct {
        const char* name;
        std::vector<Piece> pieces;
        const char* confirmation;
    } cases[] = {
        {"Left, a byte every 120 ms", std::vector<Piece>{{"12", 120}} + byteByByte("\x1b[D", 120),
         "Add 12.0000"},
        {"F5, a byte every 120 ms", std::vector<Piece>{{"12", 120}} + byteByByte("\x1b[15~", 120),
         "Add 12.0000"},
        {"Ctrl-Right, a byte every 120 ms",
         std::vector<Piece>{{"12", 120}} + byteByByte("\x1b[1;5C", 120), "Add 12.0000"},
        {"123, Esc and 5 typed at once",
         {{"123\x1b"
           "5",
           0}},
         "Add 5.0000"},
        {"an OSC colour reply", {{"12\x1b]11;rgb:0000/0000/0000\x1b\\", 0}}, "Add 12.0000"},
        {"a DCS reply", {{"12\x1bP1$r0m\x1b\\", 0}}, "Add 12.0000"},
        {"a mouse report between 1 and 8", {{"1\x1b[M !!8", 0}}, "Add 18.0000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = atTheNumber(c.pieces + std::vector<Piece>{{"\r", 0}});
        EXPECT_TRUE(s->waitForText(c.confirmation)) << s->screenText();
        s->send("n");
        EXPECT_EQ(s->waitForExit().code, 0);
    }
}

// LF and CR LF each end the number once: the y after them answers the second
// question, and the game is shifted.
TEST_F(TypedKeys, EnterAsLfOrCrLfEndsTheNumberOnce) {
    for (const char* enter : {"\n", "\r\n"}) {
        SCOPED_TRACE(enter[0] == '\n' ? "LF" : "CR LF");
        writeFile(dir_ / "VNT02.DAT", original_);
        auto s = atTheNumber({{std::string("3") + enter + "y", 0}});
        EXPECT_EQ(s->waitForExit().code, 0);
        EXPECT_THAT(s->screenText(), HasSubstr("Modifications done."));
        EXPECT_NE(readFile(dir_ / "VNT02.DAT"), original_);
    }
}

// Pasted text is text: a glyph that the PC keeps at a control code is no
// Enter, and a character with no PC form spoils the number instead of
// vanishing. Neither changes a game.
TEST_F(TypedKeys, PastedGlyphsAndUnknownCharactersChangeNoGame) {
    for (const char* pasted : {"18\xe2\x99\xaay\r",
                               "12\xe2\x82\xac"
                               "5\r",
                               "12e\xcc\x81"
                               "5\r"}) {
        SCOPED_TRACE(pasted);
        auto s = atTheNumber({{pasted, 0}});
        s->send("y");
        auto e = s->waitForExit();
        EXPECT_THAT(s->screenText(), Not(HasSubstr("Add 125.0000")));
        EXPECT_THAT(s->screenText(), Not(HasSubstr("Add 1200000.0000")));
        EXPECT_THAT(s->screenText(), Not(HasSubstr("Modifications done.")));
        EXPECT_NE(e.code, 0);
        EXPECT_EQ(readFile(dir_ / "VNT02.DAT"), original_);
    }
}

}  // namespace
}  // namespace chronofix::testing
