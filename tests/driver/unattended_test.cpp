// The runs that need no terminal: the report, which looks without touching,
// and the run with every answer on the command line, which a boot script
// makes after an outage. Each runs the test build in a session of its own,
// with no terminal, and the clock fixed at 22 December 2026, 06:00 (daynum
// 15330.25).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/names.h"
#include "tests/driver/game_fixture.h"
#include "tests/support/detached_run.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using Outcome = DetachedOutcome;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

Outcome runUnattended(const std::vector<std::string>& arguments, const fs::path& directory) {
    return runDetached(CHRONOFIX_TESTBUILD, arguments, directory,
                       {{"CHRONOFIX_TEST_CLOCK", "2026-12-22 06:00:00.00"}});
}

GameFixture gameTwo() {
    GameFixture g;
    g.gameDaynum = " 2.40025000000000E+0003";  // 2400.25, 1991-07-29 06:00
    g.playerDaynums[1] = " 2.39950000000000E+0003";
    return g;
}

GameFixture gameFive() {
    GameFixture g;
    g.gameDaynum = " 2.30150000000000E+0003";        // 2301.5
    g.playerDaynums[2] = " 2.40075000000000E+0003";  // 2400.75: the latest event
    return g;
}

class Unattended : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(dir_ / "VNT02.DAT", gameTwo().text());
        writeFile(dir_ / "VNT05.DAT", gameFive().text());
        writeFile(dir_ / "VNT02.REC", "record");
        writeFile(dir_ / "VNT09.REC", "record");
    }

    std::map<std::string, std::string> snapshot() const { return directorySnapshot(dir_); }

    ScratchDirectory scratch_{"chronofix-unattended"};
    fs::path dir_ = scratch_.path();
    ScratchDirectory elsewhere_{"chronofix-unattended-errors"};
    fs::path errors_ = elsewhere_.path() / "errors";  // standard error, out of the game directory
};

TEST_F(Unattended, TheReportShowsEveryGameAndChangesNothing) {
    const auto before = snapshot();
    Outcome o = runUnattended({"--report"}, dir_);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(snapshot(), before);  // record files included
    EXPECT_EQ(o.out,
              "Game File                  Daynum Date               Days since\n"
              "  2  VNT02.DAT  game    2400.2500 1991-07-29 06:00   12930.0000\n"
              "                player  2399.5000 1991-07-28 12:00   12930.7500\n"
              "  5  VNT05.DAT  game    2301.5000 1991-04-21 12:00   13028.7500\n"
              "                player  2400.7500 1991-07-29 18:00   12929.5000\n"
              "\n"
              "Latest event               2400.7500 1991-07-29 18:00 in game 5\n"
              "Earliest game daynum       2301.5000 1991-04-21 12:00 in game 5\n"
              "Today                     15330.2500 2026-12-22 06:00\n"
              "Days since the last event 12929.5000\n"
              "Mark                      none: start one with 'chronofix --mark'\n"
              "\n"
              "Record files a run deletes before its first question: 'VNT02.REC' 'VNT09.REC'\n");
    EXPECT_THAT(o.out, Not(HasSubstr("\x1b")));
    EXPECT_THAT(o.out, Not(HasSubstr("\r")));
}

TEST_F(Unattended, AGameThatCannotBeReadShowsItsFailureAndTheOthersStillShow) {
    writeFile(dir_ / "VNT03.DAT", "12x\r\n");
    Outcome o = runUnattended({"--report"}, dir_);
    EXPECT_EQ(o.code, 106);
    EXPECT_THAT(o.out, HasSubstr("  3  VNT03.DAT  failure 106: not a valid number\n"
                                 "                line 1: header: found '12x', expected a whole "
                                 "number from 0 to\n"
                                 "                  65535\n"));
    EXPECT_THAT(o.out, HasSubstr("  2  VNT02.DAT  game "));
    EXPECT_THAT(o.out, HasSubstr("  5  VNT05.DAT  game "));
    EXPECT_THAT(o.out, Not(HasSubstr("Runtime error")));
}

// A game the user may not read: a run refuses to start, the report shows it
// among the others and ends with the run's code.
TEST_F(Unattended, TheReportShowsAGameThatMayNotBeRead) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    ASSERT_EQ(::chmod((dir_ / "VNT05.DAT").c_str(), 0), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    Outcome o = runDetached(
        "/usr/bin/setpriv",
        {"--reuid=65534", "--regid=65534", "--clear-groups", CHRONOFIX_TESTBUILD, "--report"}, dir_,
        {{"CHRONOFIX_TEST_CLOCK", "2026-12-22 06:00:00.00"}});
    EXPECT_EQ(o.code, 5) << o.err;
    EXPECT_THAT(o.out, HasSubstr("  5  VNT05.DAT  cannot be read (access denied): a run refuses "
                                 "to start\n"));
    EXPECT_THAT(o.out, HasSubstr("  2  VNT02.DAT  game "));
}

TEST_F(Unattended, TheReportPreviewsAShiftAndStillChangesNothing) {
    const auto before = snapshot();
    Outcome o = runUnattended({"--report", "--add", "3"}, dir_);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(snapshot(), before);
    EXPECT_THAT(o.out, HasSubstr("  2  VNT02.DAT  game    2400.2500 1991-07-29 06:00   2403.2500 "
                                 "1991-08-01 06:00\n"
                                 "                player  2399.5000 1991-07-28 12:00   2402.5000 "
                                 "1991-07-31 12:00\n"));
    EXPECT_THAT(o.out, HasSubstr("Days a shift would add        3.0000\n"));
}

// Every daynum is shifted, 0 included: the preview shows what --yes writes,
// in rows that fit an 80-column terminal.
TEST_F(Unattended, ThePreviewShowsWhatTheShiftWritesInEightyColumns) {
    GameFixture quiet = gameTwo();
    quiet.playerDaynums[1] = daynumText(0);  // every player daynum 0
    writeFile(dir_ / "VNT02.DAT", quiet.text());
    Outcome preview = runUnattended({"--report", "--add", "18"}, dir_);
    EXPECT_EQ(preview.code, 0) << preview.err;
    EXPECT_THAT(preview.out, HasSubstr("                player     0.0000 -                    "
                                       "18.0000 1985-01-19 00:00\n"));
    for (std::size_t at = 0, end; (end = preview.out.find('\n', at)) != std::string::npos;
         at = end + 1) {
        EXPECT_LE(end - at, 79u) << preview.out.substr(at, end - at);
    }
    ASSERT_EQ(runUnattended({"--add", "18", "--yes"}, dir_).code, 0);
    const std::string shifted = readFile(dir_ / "VNT02.DAT");
    EXPECT_THAT(shifted, HasSubstr("\r\n 1.80000000000000E+0001\r\n"));
    EXPECT_THAT(shifted, Not(HasSubstr(" 0.00000000000000E+0000")));
}

// The same lines as the dialogue, plain, with the answers after the
// questions; every daynum moved by exactly 3, the record files gone.
TEST_F(Unattended, AddAndYesShiftEveryGameWithoutATerminal) {
    Outcome o = runUnattended({"--add", "3", "--yes"}, dir_);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out,
                HasSubstr("Analyzing games...\n\n"
                          "Latest event daynum 2400.7500 game   5,  Earliest Event 2301.5000 "
                          "game   5\n"
                          "It is now daynum 15330.2500\n"
                          "It has been 12929.5000 days since the last event occured.\n"
                          "Would you like to add a constant number of days to every daynum? Y\n"
                          "How many days shall I add to every game? 3.0000\n"
                          "Add 3.0000 days to every Vantorra game event? Y\n"
                          "Updating game #5\n"
                          "Modifications done.\n"));
    GameFixture two = gameTwo();
    two.gameDaynum = " 2.40325000000000E+0003";
    two.playerDaynums = {" 3.00000000000000E+0000", " 2.40250000000000E+0003",
                         " 3.00000000000000E+0000", " 3.00000000000000E+0000",
                         " 3.00000000000000E+0000", " 3.00000000000000E+0000"};
    EXPECT_EQ(readFile(dir_ / "VNT02.DAT"), two.text());
    EXPECT_FALSE(fs::exists(dir_ / "VNT02.REC"));
    EXPECT_FALSE(fs::exists(dir_ / "VNT09.REC"));
}

TEST_F(Unattended, AddElapsedShiftsByTheWholeDaysSinceTheLatestEvent) {
    Outcome o = runUnattended({"--add", "elapsed", "--yes"}, dir_);
    EXPECT_EQ(o.code, 0) << o.err;
    // 15330.25 - 2400.75 = 12929.5 days: 12929 whole days.
    EXPECT_THAT(o.out, HasSubstr("How many days shall I add to every game? 12929 (the whole days "
                                 "since the last event)\n"));
    EXPECT_THAT(readFile(dir_ / "VNT05.DAT"), HasSubstr(" 1.53297500000000E+0004\r\n"));
}

// A clock behind the games (a board that came back with its clock reset) or a
// last event less than a day ago leaves no whole day to add: the games are
// never moved back.
TEST_F(Unattended, AddElapsedWithoutAWholeDayChangesNothing) {
    for (const char* latest : {" 1.53310000000000E+0004", " 1.53300000000000E+0004"}) {
        SCOPED_TRACE(latest);
        GameFixture ahead = gameFive();
        ahead.gameDaynum = latest;  // 15331 (ahead of now), 15330 (six hours ago)
        writeFile(dir_ / "VNT05.DAT", ahead.text());
        const auto before = snapshot();
        Outcome o = runUnattended({"--add", "elapsed", "--yes"}, dir_);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_THAT(o.out,
                    HasSubstr("How many days shall I add to every game? none: the last "
                              "event is not a whole day before now\nNo modifications done.\n"));
        for (const char* game : {"VNT02.DAT", "VNT05.DAT"}) {
            EXPECT_EQ(readFile(dir_ / game), before.at(game)) << game;
        }
        Outcome preview = runUnattended({"--report", "--add", "elapsed"}, dir_);
        EXPECT_THAT(preview.out, HasSubstr("none: the last event is not a whole day before now"));
    }
}

// No game with an event (an unmounted share, a mistyped -C): the dialogue's
// own lines, then a failure a boot script can tell from a shift.
TEST_F(Unattended, NoGameWithAnEventIsAFailureOfItsOwn) {
    fs::remove(dir_ / "VNT02.DAT");
    fs::remove(dir_ / "VNT05.DAT");
    writeFile(dir_ / "VNT04.DAT", GameFixture{}.text());  // every daynum 0
    const std::string game = readFile(dir_ / "VNT04.DAT");
    for (const char* days : {"elapsed", "3"}) {
        SCOPED_TRACE(days);
        Outcome o = runUnattended({"--add", days, "--yes"}, dir_);
        EXPECT_EQ(o.code, 66);
        EXPECT_THAT(o.out, HasSubstr("UNABLE TO LOCATE GAME FILES.\n"));
        EXPECT_THAT(o.err, MatchesRegex("chronofix: '[^']*': no game file with an event daynum "
                                        "\\(VNT01.DAT ... VNT255.DAT\\); no game shifted; [0-9] "
                                        "record files? removed\n"));
        EXPECT_EQ(readFile(dir_ / "VNT04.DAT"), game);
    }
    Outcome quiet = runUnattended({"--add", "3", "--yes", "--quiet"}, dir_);
    EXPECT_EQ(quiet.code, 66);
    EXPECT_EQ(quiet.out, "");
    EXPECT_THAT(quiet.err, HasSubstr("no game file with an event daynum"));
}

// One line for a log at the end of a script's run; --quiet prints it alone.
TEST_F(Unattended, AScriptsRunEndsWithOneSummaryLine) {
    const std::string directory = platform::quotedName(fs::canonical(dir_).string());
    Outcome o = runUnattended({"--add", "3", "--yes"}, dir_);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out, ::testing::EndsWith("Modifications done.\nchronofix: " + directory +
                                           ": 3.0000 days added to 2 games; 2 record files "
                                           "removed\n"));
    writeFile(dir_ / "VNT09.REC", "record");
    Outcome quiet = runUnattended({"--add", "-1", "--yes", "--quiet"}, dir_);
    EXPECT_EQ(quiet.code, 0) << quiet.err;
    EXPECT_EQ(quiet.out, "chronofix: " + directory +
                             ": -1.0000 days added to 2 games; 1 record file removed\n");
    EXPECT_EQ(quiet.err, "");
    GameFixture ahead = gameFive();
    ahead.gameDaynum = " 1.53310000000000E+0004";  // ahead of now: nothing to add
    writeFile(dir_ / "VNT05.DAT", ahead.text());
    Outcome none = runUnattended({"--add", "elapsed", "--yes", "--quiet"}, dir_);
    EXPECT_EQ(none.code, 0) << none.err;
    EXPECT_EQ(none.out, "chronofix: " + directory +
                            ": no game shifted (the last event is not a whole day before now); 0 "
                            "record files removed\n");
}

// 1.6E38 fits the six-byte form, 1.6E38 + 2400 still does, but the shift of a
// daynum of 1E38 does not.
TEST_F(Unattended, AFailureEndsWithItsMessageOnALineOfItsOwn) {
    GameFixture big = gameTwo();
    big.gameDaynum = " 1.00000000000000E+0038";
    writeFile(dir_ / "VNT02.DAT", big.text());
    Outcome o = runUnattended({"--add", "1.6E38", "--yes"}, dir_);
    EXPECT_EQ(o.code, 205);
    EXPECT_THAT(o.out,
                MatchesRegex("(.|\n)*\nRuntime error 205 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
}

// Game files as a DOS emulator or an old copy left them, in any case: found,
// shifted under their own names, their record files removed.
TEST_F(Unattended, GameFilesOfAnyCaseAreShiftedUnderTheirOwnNames) {
    fs::remove(dir_ / "VNT02.DAT");
    fs::remove(dir_ / "VNT05.DAT");
    fs::remove(dir_ / "VNT02.REC");
    fs::remove(dir_ / "VNT09.REC");
    for (const char* name : {"vnt01.dat", "Vnt05.Dat", "vnt100.dat"}) {
        writeFile(dir_ / name, gameTwo().text());
    }
    writeFile(dir_ / "vnt07.rec", "record");
    Outcome o = runUnattended({"--add", "3", "--yes"}, dir_);
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("Updating game #100\n"));
    const auto after = snapshot();
    EXPECT_EQ(after.size(), 3u);  // the record file gone, no stray file
    for (const char* name : {"vnt01.dat", "Vnt05.Dat", "vnt100.dat"}) {
        ASSERT_TRUE(after.count(name)) << name;
        EXPECT_THAT(after.at(name), HasSubstr(" 2.40325000000000E+0003\r\n")) << name;
    }
}

TEST_F(Unattended, TwoNamesOfOneGameInDifferentCasesAreRefused) {
    writeFile(dir_ / "vnt02.dat", gameFive().text());
    const auto before = snapshot();
    Outcome o = runUnattended({"--add", "3", "--yes"}, dir_);
    EXPECT_EQ(o.code, 65);
    EXPECT_THAT(o.err, HasSubstr("'VNT02.DAT' and 'vnt02.dat'"));
    EXPECT_EQ(snapshot(), before);  // the record files too
}

// `text` with line `number` (from 1) replaced.
std::string withLine(const std::string& text, int number, const std::string& line) {
    std::size_t start = 0;
    for (int n = 1; n < number; ++n) start = text.find("\r\n", start) + 2;
    return text.substr(0, start) + line + text.substr(text.find("\r\n", start));
}

// A damaged game stops the run as ever, the message on standard output byte
// for byte; one line on standard error names the file, the line, the field,
// what was found (escaped, cut when long) and what was expected.
TEST_F(Unattended, ADamagedGameIsNamedWithItsLine) {
    struct Case {
        int line;
        std::string text;
        int code;
        std::string about;
    };
    const std::string game = gameFive().text();
    const Case cases[] = {
        {2, "x2400.25", 106, "line 2: game daynum: found 'x2400.25', expected a daynum"},
        {1, "70000", 201, "line 1: header: found '70000', expected a whole number from 0 to 65535"},
        {2, " 1E39", 205,
         "line 2: game daynum: found '1E39', too large for the game's number form"},
        {8, "1,5", 106,
         "line 8: player 1 counter 3: found '1,5', expected a whole number from -32768 to 32767"},
        // A control byte is a blank to the reader; a byte past ASCII is shown
        // escaped. The 0 read in place of a bad token is out of the owner's
        // range, so the run stops with 201; the line tells the cause.
        {41, "1\xff", 201,
         "line 41: territory 1 owner: found '1\\xff', expected a whole number from 1 to 6"},
        {2, std::string(30, 'x'), 106,
         "line 2: game daynum: found 'xxxxxxxxxxxxxxxxxxxx'..., expected a daynum"},
    };
    // The first run removes the record file before game 5 (VNT02.REC), and says so after the stop's
    // own line.
    std::string removed = "chronofix: 1 record file was removed, and no game was changed\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.about);
        writeFile(dir_ / "VNT05.DAT", withLine(game, c.line, c.text));
        const auto before = snapshot();
        Outcome o = runUnattended({"--add", "3", "--yes"}, dir_);
        EXPECT_EQ(o.code, c.code);
        EXPECT_THAT(o.out, MatchesRegex("(.|\n)*\nRuntime error " + std::to_string(c.code) +
                                        " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
        EXPECT_EQ(o.err, "chronofix: 'VNT05.DAT': " + c.about + "\n" + removed);
        removed.clear();
        EXPECT_EQ(readFile(dir_ / "VNT05.DAT"), before.at("VNT05.DAT"));
    }
    // The file cut short: the end of the file is what was found.
    writeFile(dir_ / "VNT05.DAT", game.substr(0, game.find("\r\n") + 2));
    Outcome cut = runUnattended({"--add", "3", "--yes"}, dir_);
    EXPECT_EQ(cut.code, 201);
    EXPECT_EQ(cut.err,
              "chronofix: 'VNT05.DAT': line 41: territory 1 owner: found the end of the file, "
              "expected a whole number from 1 to 6\n");
}

// A game its user cannot read would be passed over as no game and the others
// shifted alone: the run refuses at the start, before any record file goes.
TEST_F(Unattended, AGameThatCannotBeReadRefusesTheRun) {
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    if (::geteuid() != 0) GTEST_SKIP() << "the games are given to another user as root";
    fs::rename(dir_ / "VNT05.DAT", dir_ / "vnt05.dat");
    ASSERT_EQ(::chmod((dir_ / "vnt05.dat").c_str(), 0), 0);
    for (const auto& e : fs::directory_iterator(dir_)) {
        ASSERT_EQ(::chown(e.path().c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(::chown(dir_.c_str(), 65534, 65534), 0);
    const auto before = snapshot();
    Outcome o = runDetached("/usr/bin/setpriv",
                            {"--reuid=65534", "--regid=65534", "--clear-groups",
                             CHRONOFIX_TESTBUILD, "--add", "3", "--yes"},
                            dir_, {{"CHRONOFIX_TEST_CLOCK", "2026-12-22 06:00:00.00"}});
    EXPECT_EQ(o.code, 5);
    EXPECT_EQ(o.err,
              "chronofix: 'vnt05.dat': cannot be read: permission denied; nothing was changed\n");
    EXPECT_THAT(o.out, MatchesRegex("Runtime error 005 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
    EXPECT_EQ(snapshot(), before);  // the record files too
}

// The test build run in `directory` with its standard output on `output`
// and its standard error into `errors`; the wait status. `readEnd`, the
// other end of a pipe on `output` (or -1), is closed at once on both sides:
// the reader is gone before the first line.
int runOnOutput(const std::vector<std::string>& arguments, const fs::path& directory, int output,
                int readEnd, const fs::path& errors) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (readEnd >= 0) ::close(readEnd);
        const int errorFile = ::open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (errorFile < 0 || ::dup2(output, 1) < 0 || ::dup2(errorFile, 2) < 0 ||
            ::chdir(directory.c_str()) != 0) {
            ::_exit(99);
        }
        ::signal(SIGPIPE, SIG_DFL);
        ::setenv("CHRONOFIX_TEST_CLOCK", "2026-12-22 06:00:00.00", 1);
        std::vector<char*> argv{const_cast<char*>(CHRONOFIX_TESTBUILD)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(CHRONOFIX_TESTBUILD, argv.data());
        ::_exit(98);
    }
    if (readEnd >= 0) ::close(readEnd);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child) return -1;
    return status;
}

const std::vector<std::vector<std::string>> reportAndScript = {{"--report"},
                                                               {"--add", "3", "--yes"}};

// A reader that goes away ends the run as it ends the other tools of a pipe:
// by SIGPIPE, never as a break (255).
TEST_F(Unattended, AClosedPipeEndsTheRunBySigpipe) {
    for (const std::vector<std::string>& arguments : reportAndScript) {
        SCOPED_TRACE(arguments.front());
        const auto before = snapshot();
        int pipeEnds[2];
        ASSERT_EQ(::pipe(pipeEnds), 0);
        const int status = runOnOutput(arguments, dir_, pipeEnds[1], pipeEnds[0], errors_);
        ::close(pipeEnds[1]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit code " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), SIGPIPE);
        // Stopped at its first line, before the first record file: nothing
        // changed.
        EXPECT_EQ(snapshot(), before);
    }
}

// An output that takes nothing (a full disk) stops the run with its failure
// number, and standard error says what failed: the message itself is lost.
TEST_F(Unattended, AFullOutputIsNamedOnStandardError) {
    for (const std::vector<std::string>& arguments : reportAndScript) {
        SCOPED_TRACE(arguments.front());
        const auto before = snapshot();
        const int full = ::open("/dev/full", O_WRONLY);
        ASSERT_GE(full, 0);
        const int status = runOnOutput(arguments, dir_, full, -1, errors_);
        ::close(full);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 101);
        EXPECT_EQ(readFile(errors_),
                  "chronofix: standard output: disk full: a block could not be written whole\n");
        EXPECT_EQ(snapshot(), before);
    }
}

// Under --quiet nothing is written before the summary, after the commit
// point: an output lost then is told on standard error and the run ends with
// 0, every game shifted, so that a script never retries a run that was done.
TEST_F(Unattended, AnOutputLostAfterTheShiftDoesNotFailTheRun) {
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "closed pipe" : "full disk");
        int ends[2] = {-1, -1};
        if (pipe) {
            ASSERT_EQ(::pipe(ends), 0);
        } else {
            ends[1] = ::open("/dev/full", O_WRONLY);
            ASSERT_GE(ends[1], 0);
        }
        const int status =
            runOnOutput({"--add", "3", "--yes", "--quiet"}, dir_, ends[1], ends[0], errors_);
        ::close(ends[1]);
        ASSERT_TRUE(WIFEXITED(status)) << "signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_THAT(readFile(errors_), HasSubstr("every game was shifted, but standard output "
                                                 "could not be written"));
        EXPECT_FALSE(fs::exists(dir_ / "VNT02.REC"));
    }
}

}  // namespace
}  // namespace chronofix::testing
