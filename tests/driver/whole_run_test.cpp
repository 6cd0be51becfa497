// The whole utility, end to end: the real binary in a pseudo-terminal read back
// by a terminal emulator, in a temporary game directory, with a fixed clock.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/driver/game_fixture.h"
#include "tests/harness/pty_session.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using harness::PtyExit;
using harness::PtyOptions;
using harness::PtySession;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

// 22 December 2026 is day 15330; six in the morning is a quarter of a day.
constexpr const char* fixedClock = "CHRONOFIX_TEST_CLOCK=2026-12-22 06:00:00.00";

// Daynum 0 in the files' own form: a blank where a minus sign would stand, fourteen decimals and a
// four-digit exponent. The shift table below needs it as a key, because a shift moves zeros as
// well.
constexpr const char* zero = " 0.00000000000000E+0000";

// Holds the latest event of the pair: its game daynum 2400.25 is above both player daynums set
// here (2399.5 and 2400) and above everything in game five. The unset player daynums stay as the
// fixture has them.
GameFixture gameTwo() {
    GameFixture g;
    g.gameDaynum = " 2.40025000000000E+0003";  // 2400.25
    g.playerDaynums[0] = " 2.39950000000000E+0003";
    g.playerDaynums[1] = " 2.40000000000000E+0003";
    return g;
}

// Holds the earliest game daynum of the pair, 2301.5. Its own header and names let a comparison of
// whole files show that a shift leaves those lines alone.
GameFixture gameFive() {
    GameFixture g;
    g.header = "10105";
    g.names = {"Zed", "Yolanda", "Xavier", "", "", ""};
    g.gameDaynum = " 2.30150000000000E+0003";  // 2301.5
    g.playerDaynums[2] = " 2.30075000000000E+0003";
    return g;
}

// The same games after a shift of 3 days: every daynum moved, every other line
// as it was.
GameFixture shiftedBy3(GameFixture g, std::map<std::string, std::string> moved) {
    // `at` throws for a text missing from the table, so a fixture with a new daynum fails the test
    // loudly until the table gets its shifted value. The game comes in by value, and the caller's
    // copy keeps its old daynums.
    g.gameDaynum = moved.at(g.gameDaynum);
    for (auto& d : g.playerDaynums) d = moved.at(d);
    return g;
}

// Expected results are written out as text instead of being calculated, so the test does not
// repeat the arithmetic it checks: 2400.25 + 3 is 2403.25, and the zero of an idle player becomes
// 3. Keys must match the fixture texts character for character, leading blank included.
const std::map<std::string, std::string> plus3 = {
    {" 2.40025000000000E+0003", " 2.40325000000000E+0003"},
    {" 2.39950000000000E+0003", " 2.40250000000000E+0003"},
    {" 2.40000000000000E+0003", " 2.40300000000000E+0003"},
    {" 2.30150000000000E+0003", " 2.30450000000000E+0003"},
    {" 2.30075000000000E+0003", " 2.30375000000000E+0003"},
    {zero, " 3.00000000000000E+0000"},
};

// The file and line of a place, as tools/where.sh finds them.
std::string whereIs(const std::string& place) {
    // The place is the `XXXX:XXXX` pair cut from a failure message. It goes to the script as its
    // one argument, on a command line that a shell runs.
    std::string command = std::string(CHRONOFIX_SOURCE_DIR) + "/tools/where.sh " + place;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char line[256] = {};
    // `fgets` gives null when the script prints nothing; the answer is then empty, and the
    // caller's search for a source file name fails with it. One line is read, at most 255
    // characters.
    std::string answer = std::fgets(line, sizeof line, pipe) ? line : "";
    ::pclose(pipe);
    return answer;
}

// Googletest builds a new fixture object for each test, so every test starts in a scratch
// directory of its own. Cases looped inside one test share that directory and have to put their
// files back themselves.
class WholeRun : public ::testing::Test {
  protected:
    // The message file lies beside the scratch directory, not in it, and so needs its own removal.
    // `fs::remove` just returns false when the file does not exist, as in the tests that leave
    // standard output on the terminal.
    void TearDown() override { fs::remove(messageFile()); }

    // The process's standard output, kept outside the game directory.
    std::string messageFile() const { return dir_.string() + ".out"; }

    void put(const std::string& name, const std::string& bytes) { writeFile(dir_ / name, bytes); }
    std::string get(const std::string& name) { return readFile(dir_ / name); }
    bool has(const std::string& name) { return fs::exists(dir_ / name); }

    std::map<std::string, std::string> snapshot() const { return directorySnapshot(dir_); }

    // An environment passed in takes the place of the default list, the fixed clock included; a
    // caller that still wants the fixed day has to name it again.
    PtyOptions options(std::vector<std::string> environment = {fixedClock}) {
        PtyOptions o;
        o.argv = {CHRONOFIX_TESTBUILD};
        o.workingDirectory = dir_;
        o.environment = std::move(environment);
        return o;
    }

    // Record file 2 belongs to a game that exists, record file 7 to none; a run removes both.
    // Looped tests call this on each pass, since the pass before has deleted the record files.
    void putGamesTwoAndFive() {
        put("VNT02.DAT", gameTwo().text());
        put("VNT05.DAT", gameFive().text());
        put("VNT02.REC", "record");
        put("VNT07.REC", "record");
    }

    // `dir_` is initialised from `scratch_`, and members are built in the order they are declared,
    // so `scratch_` has to stay first.
    ScratchDirectory scratch_{"chronofix-run"};
    fs::path dir_ = scratch_.path();
};

// The first fifteen screen rows, blank ones included: the index here is the row number, and the
// test that walks the array has the same 15 as its bound. A row added here moves every row number
// checked below.
const char* const bannerRows[] = {
    "",
    "",
    "Vantorra keeps track of dates using \"daynum\", which is the number of days",
    "since January 1, 1985.  Daynum is a real (floating point) number.",
    "Every event (i.e. when a player takes a turn, starts a game, etc) has a",
    "daynum value associated with it that marks when this event happened.",
    "This program will allow you to add a constant number of days to the daynum",
    "values in each one of your games.  Why would you want to do this?  If your BBS",
    "has been down for a certain amount of time you should add the number of days",
    "your BBS has been down to each game to prevent the next player who calls from",
    "easily winning all the games he is in.",
    "",
    "ChronofixNum will now find the daynum for the most recent event.",
    "Analyzing games...",
    "",
};

TEST_F(WholeRun, EmptyDirectoryShowsBannerAndNotFoundLines) {
    PtySession s(options());
    PtyExit e = s.waitForExit();
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.code, 0);
    for (int r = 0; r < 15; ++r) EXPECT_EQ(s.rowTrimmed(r), bannerRows[r]) << "row " << r;
    EXPECT_EQ(s.rowTrimmed(15), "");  // the status line was never written
    EXPECT_EQ(s.rowTrimmed(16), "UNABLE TO LOCATE GAME FILES.");
    EXPECT_EQ(s.rowTrimmed(17), "This program must be copied into your Vantorra subdirectory");
    EXPECT_EQ(s.rowTrimmed(18), "and executed there so that it can find your game data files.");
    // Row 19, column 0: the last message ends with a line end, so a shell prompt would start on a
    // fresh row.
    EXPECT_EQ(s.cursor(), (harness::PtyCursor{19, 0}));
    EXPECT_TRUE(harness::sameSettings(s.settingsBefore(), s.settingsNow()));
}

// Game 1 has daynums of 0 and game 9 one of -1.5. Nothing is above 0, so the latest event stays at
// 0.0000 with game 0, while -1.5 still counts as the earliest. The status line appears, yet no
// question follows, and the record file is removed all the same.
TEST_F(WholeRun, GamesWithoutPositiveDaynumsCountAsNotFound) {
    GameFixture negative;
    negative.gameDaynum = "-1.50000000000000E+0000";
    put("VNT01.DAT", GameFixture{}.text());
    put("VNT09.DAT", negative.text());
    put("VNT09.REC", "record");
    auto before = get("VNT09.DAT");
    PtySession s(options());
    PtyExit e = s.waitForExit();
    EXPECT_EQ(e.code, 0);
    EXPECT_EQ(s.rowTrimmed(15),
              "Latest event daynum 0.0000 game   0,  Earliest Event -1.5000 game   9");
    EXPECT_EQ(s.rowTrimmed(16), "UNABLE TO LOCATE GAME FILES.");
    EXPECT_FALSE(has("VNT09.REC"));
    EXPECT_EQ(get("VNT09.DAT"), before);
}

TEST_F(WholeRun, ShiftsEveryDaynumOfEveryGame) {
    putGamesTwoAndFive();
    PtySession s(options());
    // Waiting for the question proves that the analysis pass is over, so the record files can be
    // checked without a race.
    ASSERT_TRUE(s.waitForText("Would you like to add"));
    EXPECT_FALSE(has("VNT02.REC"));  // removed before any question
    EXPECT_FALSE(has("VNT07.REC"));
    EXPECT_EQ(s.rowTrimmed(15),
              "Latest event daynum 2400.2500 game   2,  Earliest Event 2301.5000 game   5");
    EXPECT_EQ(s.rowTrimmed(16), "It is now daynum 15330.2500");
    // 15330.25 - 2400.25 = 12930, counted from the latest event in game 2 and not from the
    // earliest one in game 5.
    EXPECT_EQ(s.rowTrimmed(17), "It has been 12930.0000 days since the last event occured.");
    s.send("y");  // lower case counts as yes
    ASSERT_TRUE(s.waitForText("How many days shall I add to every game?"));
    // The number needs Enter to finish it, while the yes or no answers are taken from a single
    // key.
    s.send("3\r");
    ASSERT_TRUE(s.waitForText("Add 3.0000 days to every Vantorra game event?"));
    s.send("Y");
    PtyExit e = s.waitForExit();
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.code, 0);
    // The row ends at the question mark: the key pressed for yes is not echoed. The number on the
    // next row is.
    EXPECT_EQ(s.rowTrimmed(18), "Would you like to add a constant number of days to every daynum?");
    EXPECT_EQ(s.rowTrimmed(19), "How many days shall I add to every game? 3");
    EXPECT_EQ(s.rowTrimmed(20), "Add 3.0000 days to every Vantorra game event?");
    // Both updates write to this same row, and game 5, coming last, is what remains. The line for
    // game 2 can therefore be found in the raw output but no longer on the screen.
    EXPECT_EQ(s.rowTrimmed(21), "Updating game #5");
    EXPECT_EQ(s.rowTrimmed(22), "Modifications done.");
    EXPECT_THAT(s.output(), HasSubstr("Updating game #2"));
    EXPECT_EQ(get("VNT02.DAT"), shiftedBy3(gameTwo(), plus3).text());
    EXPECT_EQ(get("VNT05.DAT"), shiftedBy3(gameFive(), plus3).text());
    EXPECT_EQ(snapshot().size(), 2u);  // no temporary file, no record file
    EXPECT_TRUE(harness::sameSettings(s.settingsBefore(), s.settingsNow()));
}

// The latest event is sought among player daynums too: 2500 in one player's slot beats the game
// daynum 2400.25. The earliest is sought among game daynums alone, since 2400.25 is reported
// although a player here has 2399.5.
TEST_F(WholeRun, PlayerDaynumCanBeTheLatestEvent) {
    GameFixture g = gameTwo();
    g.playerDaynums[4] = " 2.50000000000000E+0003";
    put("VNT03.DAT", g.text());
    put("VNT04.DAT", g.text());  // the same latest value later: game 3 keeps it
    PtySession s(options());
    ASSERT_TRUE(s.waitForText("Would you like to add"));
    EXPECT_EQ(s.rowTrimmed(15),
              "Latest event daynum 2500.0000 game   3,  Earliest Event 2400.2500 game   3");
    s.send("n");
    PtyExit e = s.waitForExit();
    EXPECT_EQ(e.code, 0);
}

// Each case gives the row of the question it answers with something other than yes. The first
// question is on row 18, the number on 19 and the confirmation on 20, and the refusal is expected
// one row below the question.
TEST_F(WholeRun, AnswerOtherThanYesChangesNothing) {
    struct Case {
        const char* name;
        std::string keys;
        int questionRow;
    };
    // The arrow key sends three bytes, ESC, `[` and `A`, and has to count as a no like any other
    // key. In the last case `y5` and Enter lead to the confirmation, which `N` refuses.
    for (const Case& c : {Case{"first question", "n", 18}, Case{"Enter", "\r", 18},
                          Case{"arrow key", "\x1b[A", 18}, Case{"second question", "y5\rN", 20}}) {
        SCOPED_TRACE(c.name);
        putGamesTwoAndFive();
        PtySession s(options());
        ASSERT_TRUE(s.waitForText("Would you like to add"));
        auto before = snapshot();  // the record files are gone by now
        s.send(c.keys);
        PtyExit e = s.waitForExit();
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(s.rowTrimmed(c.questionRow + 1), "No modifications done.");
        EXPECT_EQ(snapshot(), before);
    }
}

// The last case types 17, erases both digits and types 4, so 4.0000 must be confirmed. Its literal
// is split in two because a hex escape takes in every hex digit that follows: `\x7f4` would be one
// escape, not Backspace and a 4.
TEST_F(WholeRun, NumberLineIsEditedAndReadLikeTheGameReadsIt) {
    struct Case {
        const char* typed;
        const char* confirmation;
    };
    // Enter on an empty line asks for the number on the next row; text after the
    // number is skipped; Backspace is 127 from a real terminal.
    for (const Case& c :
         {Case{"\r12.5 xyz\r", "Add 12.5000 days"}, Case{"-2.5\r", "Add -2.5000 days"},
          Case{"17\x7f\x7f"
               "4\r",
               "Add 4.0000 days"}}) {
        SCOPED_TRACE(c.typed);
        putGamesTwoAndFive();
        PtySession s(options());
        ASSERT_TRUE(s.waitForText("Would you like to add"));
        s.send("Y");
        ASSERT_TRUE(s.waitForText("How many days"));
        s.send(c.typed);
        // A soft check, so that the `n` below is still sent and the run can end even when the
        // confirmation is wrong.
        EXPECT_TRUE(s.waitForText(c.confirmation));
        s.send("n");
        EXPECT_EQ(s.waitForExit().code, 0);
    }
}

// All the answers go out as soon as the analysis is announced, without waiting for any question.
// Input that arrives early has to be kept until its question reads it: `y`, then `3` and Enter,
// then `y`.
TEST_F(WholeRun, KeysTypedAheadAnswerTheQuestions) {
    putGamesTwoAndFive();
    PtySession s(options());
    ASSERT_TRUE(s.waitForText("Analyzing games..."));
    s.send("y3\ry");
    PtyExit e = s.waitForExit();
    EXPECT_EQ(e.code, 0);
    EXPECT_THAT(s.screenText(), HasSubstr("Modifications done."));
    EXPECT_EQ(get("VNT05.DAT"), shiftedBy3(gameFive(), plus3).text());
}

// A shift of 0 still rewrites every game: daynums in another form come back in
// the file form, a header carrying 1000 comes back without it.
TEST_F(WholeRun, ZeroShiftRewritesEveryGameInItsCanonicalForm) {
    GameFixture loose = gameTwo();
    loose.header = "1007";
    loose.gameDaynum = "2400.25";
    loose.playerDaynums[1] = "  15.5";
    // Only the header and one player daynum need changing here: `2400.25` in the loose game must
    // come back as the text that game two already has.
    GameFixture canonical = gameTwo();
    canonical.header = "7";
    canonical.playerDaynums[1] = " 1.55000000000000E+0001";
    put("VNT03.DAT", loose.text());
    put("VNT05.DAT", gameFive().text());
    PtySession s(options());
    ASSERT_TRUE(s.waitForText("Would you like to add"));
    s.send("y0\ry");
    PtyExit e = s.waitForExit();
    EXPECT_EQ(e.code, 0);
    EXPECT_THAT(s.screenText(), HasSubstr("Add 0.0000 days to every Vantorra game event?"));
    EXPECT_EQ(get("VNT03.DAT"), canonical.text());
    // A game already in the file form comes back byte for byte, its header 10105 included.
    EXPECT_EQ(get("VNT05.DAT"), gameFive().text());
}

// The number is checked when its line is entered, before the confirmation is asked. A decimal
// comma is no number (106), and 1E39 is a number too large to hold (205).
TEST_F(WholeRun, BadNumberEndsTheRunBeforeAnyFileChanges) {
    struct Case {
        const char* typed;
        int code;
        const char* about;  // the line on standard error
    };
    for (const Case& c : {Case{"12,5\r", 106, "chronofix: days to add: not a number: '12,5'"},
                          Case{"1E39\r", 205,
                               "chronofix: days to add: '1E39' is too large for the game's number "
                               "form"}}) {
        SCOPED_TRACE(c.typed);
        putGamesTwoAndFive();
        PtyOptions o = options();
        // The dialogue is still read from the terminal after this, so the file receives the
        // failure message alone and can be matched as a whole. The explaining line on standard
        // error still shows on the screen.
        o.standardOutput = messageFile();
        PtySession s(o);
        ASSERT_TRUE(s.waitForText("Would you like to add"));
        auto before = snapshot();
        s.send("y");
        ASSERT_TRUE(s.waitForText("How many days"));
        s.send(c.typed);
        PtyExit e = s.waitForExit();
        EXPECT_EQ(e.code, c.code);
        std::string message = readFile(messageFile());
        // Removed within the loop so that the next case cannot read this one's message.
        fs::remove(messageFile());
        EXPECT_THAT(message, MatchesRegex("Runtime error " + std::to_string(c.code) +
                                          " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(harness::sameSettings(s.settingsBefore(), s.settingsNow()));
        EXPECT_THAT(s.screenText(), HasSubstr(c.about));
    }
}

// 1E37 is accepted as an answer, and 1.7E38 can be read from a game; their sum, 1.8E38, no longer
// fits. The failure therefore comes in the update pass, when game 1 has already been worked on and
// game 3 has not.
TEST_F(WholeRun, ShiftTooLargeStopsAtThatGameAndChangesNone) {
    GameFixture big = gameTwo();
    big.gameDaynum = " 1.70000000000000E+0038";
    put("VNT01.DAT", gameTwo().text());
    put("VNT02.DAT", big.text());
    put("VNT03.DAT", gameFive().text());
    PtyOptions o = options();
    o.standardOutput = messageFile();
    PtySession s(o);
    ASSERT_TRUE(s.waitForText("Would you like to add"));
    s.send("y");
    ASSERT_TRUE(s.waitForText("How many days"));
    s.send("1E37\r");
    // Capital `Add` first appears in the confirmation; the banner and the earlier questions have
    // it in lower case, so this wait cannot end too soon.
    ASSERT_TRUE(s.waitForText("Add"));
    s.send("y");
    PtyExit e = s.waitForExit();
    EXPECT_EQ(e.code, 205);
    EXPECT_EQ(get("VNT01.DAT"), gameTwo().text());   // its shift thrown away with the rest
    EXPECT_EQ(get("VNT02.DAT"), big.text());         // the failing game is whole
    EXPECT_EQ(get("VNT03.DAT"), gameFive().text());  // and the later ones untouched
    EXPECT_EQ(snapshot().size(), 3u);                // no temporary file left
    EXPECT_THAT(s.screenText(), HasSubstr("chronofix: 'VNT02.DAT': a daynum shifted is too large "
                                          "for the game's number form"));
}

// The game daynum and a player daynum each overflow at a check of their own:
// the two failure messages name two places, both in the update pass.
TEST_F(WholeRun, EachDaynumOfTheUpdatePassOverflowsAtItsOwnPlace) {
    // Runs one game in an emptied directory and returns what the run left on standard output. The
    // checks inside are `EXPECT`, since a fatal `ASSERT` returns without a value and would not
    // compile in a lambda that returns a string.
    auto overflowMessage = [this](const GameFixture& game) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        put("VNT01.DAT", game.text());
        PtyOptions o = options();
        o.standardOutput = messageFile();
        PtySession s(o);
        EXPECT_TRUE(s.waitForText("Would you like to add"));
        s.send("y5E37\ry");
        EXPECT_EQ(s.waitForExit().code, 205);
        return readFile(messageFile());
    };
    GameFixture gameLate = gameTwo();
    gameLate.gameDaynum = " 1.50000000000000E+0038";
    // The game daynum stays at 2400.25 and takes the shift of 5E37 without trouble, so the
    // overflow comes at the player daynum: 1.5E38 + 5E37 = 2E38. In the other game the game daynum
    // itself fails.
    GameFixture playerLate = gameTwo();
    playerLate.playerDaynums[3] = " 1.50000000000000E+0038";
    const std::string gameMessage = overflowMessage(gameLate);
    const std::string playerMessage = overflowMessage(playerLate);
    EXPECT_THAT(gameMessage, MatchesRegex("Runtime error 205 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
    EXPECT_THAT(playerMessage, MatchesRegex("Runtime error 205 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
    EXPECT_NE(gameMessage, playerMessage);
    for (const std::string& message : {gameMessage, playerMessage}) {
        // `Runtime error 205 at ` is 21 characters long, and the nine after it are the place, four
        // hex digits on each side of a colon. A longer code or another wording would shift this
        // cut.
        EXPECT_THAT(whereIs(message.substr(21, 9)), HasSubstr("driver/dialogue.cpp:")) << message;
    }
}

TEST_F(WholeRun, MalformedGameFileEndsTheRunInTheAnalysisPass) {
    struct Case {
        const char* name;
        std::string bytes;
        int code;
        const char* about;  // the line on standard error
    };
    std::string text = GameFixture{}.text();
    std::string lfOnly = gameTwo().text();
    std::erase(lfOnly, '\r');
    for (const Case& c :
         {Case{"header not a number", "abc\r\n" + text.substr(3), 106,
               "chronofix: 'VNT04.DAT': line 1: header: found 'abc', expected a whole number "
               "from 0 to 65535"},
          Case{"file cut after line 40", text.substr(0, 300), 201,
               "chronofix: 'VNT04.DAT': line 43: territory 2 owner: found the end of the file, "
               "expected a whole number from 1 to 6"},
          // The first line end takes the whole file: every line after it reads
          // as missing data.
          Case{"LF-only lines", lfOnly, 201,
               "chronofix: 'VNT04.DAT': line 41: territory 1 owner: found the end of the file, "
               "expected a whole number from 1 to 6"}}) {
        SCOPED_TRACE(c.name);
        // A sound game ahead of the damaged one puts a status line on the screen, which shows that
        // the pass got through game 1 before it stopped at game 4.
        put("VNT01.DAT", gameTwo().text());
        put("VNT04.DAT", c.bytes);
        put("VNT04.REC", "record");
        put("VNT06.REC", "record");
        PtyOptions o = options();
        o.standardOutput = messageFile();
        PtySession s(o);
        PtyExit e = s.waitForExit();
        EXPECT_EQ(e.code, c.code);
        EXPECT_THAT(readFile(messageFile()),
                    MatchesRegex("Runtime error [0-9]{3} at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
        EXPECT_EQ(get("VNT01.DAT"), gameTwo().text());
        EXPECT_EQ(get("VNT04.DAT"), c.bytes);
        EXPECT_FALSE(has("VNT04.REC"));  // removed before the game was read
        EXPECT_TRUE(has("VNT06.REC"));   // the pass never came this far
        EXPECT_THAT(s.screenText(), Not(HasSubstr("Would you like")));
        // On a line of its own after the status line, as the screen wraps it.
        EXPECT_THAT(s.screenText(), HasSubstr("game   1\nchronofix: 'VNT04.DAT': line "));
        // The message can be longer than a screen row and is then broken across two. Taking the
        // line ends out joins it again for the search.
        std::string shown = s.screenText();
        std::erase(shown, '\n');
        EXPECT_THAT(shown, HasSubstr(c.about));
        fs::remove(messageFile());
        fs::remove(dir_ / "VNT06.REC");
    }
}

// Every game removed while the questions wait: nothing was rewritten, so the
// run says so and fails instead of claiming "Modifications done.".
TEST_F(WholeRun, EveryGameGoneWhileTheQuestionsWaitIsAFailure) {
    putGamesTwoAndFive();
    PtySession s(options());
    ASSERT_TRUE(s.waitForText("Would you like"));
    fs::remove(dir_ / "VNT02.DAT");
    fs::remove(dir_ / "VNT05.DAT");
    // All three answers can go at once, because the wait above has already shown that the analysis
    // is over and the games are gone.
    s.send("y3\ry");
    PtyExit e = s.waitForExit();
    EXPECT_EQ(e.code, 66);
    EXPECT_THAT(s.screenText(), Not(HasSubstr("Modifications done.")));
    EXPECT_THAT(s.screenText(), HasSubstr("none of the 2 games read before the questions"));
    // Empty means more than the two games removed here: the analysis had taken the record files,
    // and the update created neither a new game nor a temporary file.
    EXPECT_TRUE(snapshot().empty());
}

// A game renamed away while the questions wait is still read through the
// file the analysis pass opened, but its name no longer holds it: the update
// stops before its first rename, and no game changes.
TEST_F(WholeRun, AGameRenamedAwayWhileTheQuestionsWaitChangesNothing) {
    putGamesTwoAndFive();
    const std::string two = get("VNT02.DAT");
    const std::string five = get("VNT05.DAT");
    PtySession s(options());
    ASSERT_TRUE(s.waitForText("Would you like"));
    fs::rename(dir_ / "VNT05.DAT", dir_ / "SAVED.DAT");
    s.send("y3\ry");
    PtyExit e = s.waitForExit();
    EXPECT_EQ(e.code, 162);
    EXPECT_THAT(s.screenText(), Not(HasSubstr("Modifications done.")));
    // Game 2 comes before game 5 and still has its own name, yet it keeps its old text: no game is
    // replaced until all of them are known to be in place.
    EXPECT_EQ(get("VNT02.DAT"), two);
    EXPECT_EQ(get("SAVED.DAT"), five);
    EXPECT_FALSE(has("VNT05.DAT"));
}

// The break is tried at each point where the run waits for a key. It must end with 255, show `^C`,
// leave the games alone and give the terminal its settings back.
TEST_F(WholeRun, CtrlCIsABreakThatChangesNothing) {
    struct Case {
        const char* name;
        std::string before;  // keys that lead to the moment of the break
        const char* waitFor;
    };
    for (const Case& c :
         {Case{"first question", "", "Would you like"},
          Case{"typing the number", "y12", "How many days shall I add to every game? 12"},
          Case{"second question", "y4\r", "Add 4.0000"}}) {
        SCOPED_TRACE(c.name);
        putGamesTwoAndFive();
        PtySession s(options());
        ASSERT_TRUE(s.waitForText("Would you like"));
        auto before = snapshot();
        s.send(c.before);
        // For the half-typed number the text waited for includes the echoed `12`, so the break is
        // sent after both digits have been read.
        ASSERT_TRUE(s.waitForText(c.waitFor));
        s.send("\x03");
        PtyExit e = s.waitForExit();
        EXPECT_EQ(e.code, 255);
        EXPECT_THAT(s.screenText(), HasSubstr("^C"));
        EXPECT_EQ(snapshot(), before);
        EXPECT_TRUE(harness::sameSettings(s.settingsBefore(), s.settingsNow()));
    }
}

// Other runs delete record files before their first question; this one has to stop earlier still,
// so the snapshot is taken before the start and includes them.
TEST_F(WholeRun, NoTerminalEndsBeforeAnyFileIsTouched) {
    putGamesTwoAndFive();
    auto before = snapshot();
    PtyOptions o = options();
    o.detached = true;
    PtySession s(o);
    PtyExit e = s.waitForExit();
    EXPECT_EQ(e.code, 1);
    EXPECT_EQ(snapshot(), before);
}

}  // namespace
}  // namespace chronofix::testing
