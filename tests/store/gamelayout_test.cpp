/*
 * Checks the table that gives the 127 lines of a game file their order, kind and range, first by
 * itself and then through whole files. The table tests compare gameLayout, the named line numbers
 * and linesOf with numbers written out by hand, so a shift shared by the table and the helpers
 * still shows. The file tests put a text into the fixture's directory, read it with readGameAsRun
 * and look at the record. Two of them also write the record back and compare bytes, which catches
 * a reader and a writer that disagree on a line's form.
 */
#include "store/gamelayout.h"
#include "tests/store/game_io.h"

#include <set>

#include "store_fixture.h"

namespace chronofix::storetest {
namespace {

using Lines = std::vector<std::string>;

TEST(GameLayout, ListsEveryLineOnceInFileOrder) {
    ASSERT_EQ(gameLayout.size(), 127u);
    for (std::size_t i = 0; i < gameLayout.size(); ++i) {
        // Numbers start at 1 and indexes at 0, so line n stands at gameLayout[n - 1]; other tests
        // index by that rule.
        EXPECT_EQ(gameLayout[i].number, static_cast<int>(i) + 1);
    }
    // A line is told apart by field, item and counter together: a player's three counters share
    // the first two. A repeated triple would leave the set smaller than the table.
    std::set<std::tuple<GameField, int, int>> fields;
    for (const GameLine& line : gameLayout) fields.insert({line.field, line.item, line.counter});
    EXPECT_EQ(fields.size(), gameLayout.size()) << "a field stands on two lines";
}

// A player takes six lines (name, flag, daynum, three counters), so player 6 begins at 3 + 5 * 6 =
// 33 and has the daynum on 35. A territory takes two, so territory 42 has its value on 40 + 41 * 2
// = 122 and its owner on 123, the last required line.
TEST(GameLayout, NamesTheLinesAtTheirPlaceInTheFile) {
    const std::pair<int, int> cases[] = {
        {headerLine, 1},
        {gameDaynumLine, 2},
        {playerNameLine(1), 3},
        {playerFlagLine(1), 4},
        {playerDaynumLine(1), 5},
        {playerCounterLine(1, 1), 6},
        {playerCounterLine(1, 3), 8},
        {playerNameLine(2), 9},
        {playerDaynumLine(6), 35},
        {playerCounterLine(6, 3), 38},
        {gameByteLine, 39},
        {territoryValueLine(1), 40},
        {territoryOwnerLine(1), 41},
        {territoryOwnerLine(42), 123},
        {lastRequiredLine, 123},
        {firstClosingLine, 124},
        {closingTextLine(3), 126},
        {trailingLine, 127},
    };
    for (const auto& [named, number] : cases) EXPECT_EQ(named, number);
    // There are six players; a field that stands on no line gives 0, which is no line number.
    EXPECT_EQ(lineOf(GameField::playerName, 7), 0);
}

TEST(GameLayout, GivesEachLineTheKindAndRangeOfItsField) {
    struct Case {
        int line;
        LineKind kind;
        std::int32_t low, high;
    };
    // Only integer lines carry a range; the other kinds leave both bounds at 0.
    const Case cases[] = {
        {headerLine, LineKind::integer, 0, 65535},
        {gameDaynumLine, LineKind::daynum, 0, 0},
        {playerNameLine(4), LineKind::text, 0, 0},
        {playerFlagLine(5), LineKind::flag, 0, 0},
        {playerDaynumLine(6), LineKind::daynum, 0, 0},
        {playerCounterLine(2, 2), LineKind::integer, -32768, 32767},
        {gameByteLine, LineKind::integer, 0, 255},
        {territoryValueLine(17), LineKind::integer, -32768, 32767},
        {territoryOwnerLine(17), LineKind::integer, 1, 6},
        {closingTextLine(2), LineKind::text, 0, 0},
        {trailingLine, LineKind::integer, -32768, 32767},
    };
    for (const Case& c : cases) {
        const GameLine& line = gameLayout[static_cast<std::size_t>(c.line - 1)];
        EXPECT_EQ(line.kind, c.kind) << c.line;
        EXPECT_EQ(line.low, c.low) << c.line;
        EXPECT_EQ(line.high, c.high) << c.line;
    }
}

// The 123 required lines, 3 closing texts and 1 trailing value add up to the 127 of the whole
// table.
TEST(GameLayout, SplitsTheFileIntoItsRequiredLinesAndTheOptionalTail) {
    const auto required = linesOf(GamePart::required);
    const auto closing = linesOf(GamePart::closing);
    const auto trailing = linesOf(GamePart::trailing);
    ASSERT_EQ(required.size(), 123u);
    ASSERT_EQ(closing.size(), 3u);
    ASSERT_EQ(trailing.size(), 1u);
    EXPECT_EQ(required.back().number, 123);
    EXPECT_EQ(closing.front().number, 124);
    EXPECT_EQ(trailing.front().number, 127);
    EXPECT_EQ(trailing.front().field, GameField::trailingValue);
}

TEST(GameText, WritesDaynumsOfQuarterDaysInTheFileForm) {
    // The first number counts quarter days: 9601 / 4 = 2400.25, written as 2.40025 times ten to
    // the third. A value that is not negative has a blank where the minus sign would stand, and
    // the exponent has four digits.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, " 0.00000000000000E+0000"},   {1, " 2.50000000000000E-0001"},
        {2, " 5.00000000000000E-0001"},   {4, " 1.00000000000000E+0000"},
        {51, " 1.27500000000000E+0001"},  {9601, " 2.40025000000000E+0003"},
        {-6, "-1.50000000000000E+0000"},  {399996, " 9.99990000000000E+0004"},
        {-50, "-1.25000000000000E+0001"}, {40, " 1.00000000000000E+0001"},
    };
    for (const auto& [quarters, text] : cases) EXPECT_EQ(testing::daynumText(quarters), text);
}

class GameTextFile : public GameDirectory {};

TEST_F(GameTextFile, AnEmptyGameReadsAsOneWithNothingInIt) {
    const std::string bytes = testing::GameText().text();
    put("VNT03.DAT", bytes);
    const GameRecord game = readGameAsRun(3);
    EXPECT_EQ(game.headerValue, 0);
    EXPECT_EQ(real6ToWide(game.gameDaynum), 0.0L);
    EXPECT_EQ(game.playerName[6], "");
    EXPECT_FALSE(game.playerFlag[1]);
    // An owner must be from 1 to 6, so even a game with nothing in it has owner 1 rather than 0.
    EXPECT_EQ(game.territoryOwner[42], 1);
    EXPECT_EQ(game.closingText[3], "NONE");
    EXPECT_EQ(game.trailingValue, 1);
    writeGameAsRun(3, game);
    EXPECT_EQ(contents("VNT03.DAT"), bytes) << "the empty game is in the canonical form";
}

TEST_F(GameTextFile, PutsEachValueOnTheLineOfItsField) {
    testing::GameText text;
    text.header("10105").gameDaynum(testing::daynumText(9601)).gameByte(200);
    text.playerName(2, "Bob").playerFlag(2, true).playerDaynum(2, testing::daynumText(-6));
    text.playerCounter(5, 3, -32768).territory(42, 32767, 6).closingText(2, "The End");
    text.trailing("-7");
    put("VNT03.DAT", text.text());
    const GameRecord game = readGameAsRun(3);
    // 10105 is 10000 + 100 + 5: the two larger parts become flags and 5 stays as the value.
    EXPECT_EQ(game.headerValue, 5);
    EXPECT_TRUE(game.flagTenThousand);
    EXPECT_TRUE(game.flagHundred);
    EXPECT_EQ(real6ToWide(game.gameDaynum), 2400.25L);
    EXPECT_EQ(game.playerName[2], "Bob");
    EXPECT_TRUE(game.playerFlag[2]);
    EXPECT_EQ(real6ToWide(game.playerDaynum[2]), -1.5L);
    // The counter, the territory value and the owner sit at an end of their ranges, so a bound
    // that is one too tight fails here.
    EXPECT_EQ(game.playerCounter[5][3], -32768);
    EXPECT_EQ(game.gameByte, 200);
    EXPECT_EQ(game.territoryValue[42], 32767);
    EXPECT_EQ(game.territoryOwner[42], 6);
    EXPECT_EQ(game.closingText[2], "The End");
    EXPECT_EQ(game.trailingValue, -7);
}

// The example games come from a generator of their own (tools/make-examples.py);
// each must be in the canonical form that this layout reads and writes back.
TEST_F(GameTextFile, TheExampleGamesFollowTheLayout) {
    const fs::path examples = fs::path(CHRONOFIX_SOURCE_DIR) / "examples" / "games";
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(examples)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".DAT") continue;
        const std::string bytes = testing::readFile(entry.path());
        // Skips the three letters of the name; stoi then stops at the dot, so "VNT07.DAT" gives 7.
        const int number = std::stoi(name.substr(3));
        // The game is copied into the fixture's directory under its own name, so the rewrite
        // changes the copy and not the example.
        put(name, bytes);
        writeGameAsRun(static_cast<std::int16_t>(number),
                       readGameAsRun(static_cast<std::int16_t>(number)));
        EXPECT_EQ(contents(name), bytes) << name;
        ++seen;
    }
    // Without the count, a directory holding no .DAT file would pass with nothing compared. Adding
    // or removing an example means changing this number.
    EXPECT_EQ(seen, 5);
}

}  // namespace
}  // namespace chronofix::storetest
