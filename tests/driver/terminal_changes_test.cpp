// The terminal changing under a run: a new window size, and a stop by
// SIGTSTP or SIGSTOP with the shell taking the terminal back meanwhile. The
// dialogue goes on where it was, and the terminal shows what the run's
// screen holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "tests/driver/game_fixture.h"
#include "tests/driver/pty_run.h"
#include "tests/harness/pty_session.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using harness::PtyOptions;
using harness::PtySession;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* numberQuestion = "How many days shall I add to every game? ";

// The state letter of a process in /proc: 'T' when stopped.
char processState(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    auto close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

bool waitForState(pid_t pid, char state) {
    for (int i = 0; i < 200; ++i) {
        if (processState(pid) == state) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

class TerminalChanges : public ::testing::Test {
  protected:
    void SetUp() override {
        GameFixture game;
        game.gameDaynum = " 2.40025000000000E+0003";
        writeFile(dir_ / "VNT02.DAT", game.text());
    }

    PtyOptions options() const { return testBuildIn(dir_); }

    ScratchDirectory scratch_{"chronofix-term"};
    fs::path dir_ = scratch_.path();
};

// Narrowed from 80 to 40 columns at the number question: the question is cut
// at the new right edge, and the typed number goes on after it, as the
// screen now holds it, instead of over the question.
TEST_F(TerminalChanges, ANewSizeIsTakenAndTheScreenShownAgain) {
    PtySession s(options());
    ASSERT_TRUE(s.waitForText("Would you like"));
    s.send("y");
    ASSERT_TRUE(s.waitForText("How many days shall I add to every game?"));
    const int questionRow = s.cursor().row;
    s.resize(25, 40);
    s.settle();
    EXPECT_EQ(s.rowTrimmed(questionRow), std::string(numberQuestion).substr(0, 40));
    s.send("12");
    s.settle();
    EXPECT_EQ(s.rowTrimmed(questionRow), std::string(numberQuestion).substr(0, 39) + "1");
    EXPECT_EQ(s.rowTrimmed(questionRow + 1), "2");
    s.send("\r");
    EXPECT_TRUE(s.waitForText("Add 12.0000"));
    s.resize(25, 100);
    s.send("n");
    EXPECT_EQ(s.waitForExit().code, 0);
    EXPECT_THAT(s.screenText(), HasSubstr("No modifications done."));
}

// Stopped, the run gives the terminal back as it found it; the shell puts
// its own settings in place meanwhile; continued, the run takes its own
// settings again and shows its screen: the number is echoed once and Enter
// ends it.
TEST_F(TerminalChanges, StoppedAndContinuedTheDialogueGoesOn) {
    for (int stop : {SIGTSTP, SIGSTOP}) {
        SCOPED_TRACE(stop == SIGTSTP ? "SIGTSTP" : "SIGSTOP");
        PtySession s(options());
        ASSERT_TRUE(s.waitForText("Would you like"));
        s.send("y");
        ASSERT_TRUE(s.waitForText("How many days shall I add to every game?"));
        const int questionRow = s.cursor().row;
        ::kill(s.pid(), stop);
        ASSERT_TRUE(waitForState(s.pid(), 'T'));
        if (stop == SIGTSTP) {
            EXPECT_TRUE(harness::sameSettings(s.settingsBefore(), s.settingsNow()));
        }
        s.applySettings(s.settingsBefore());  // the shell's cooked mode
        ::kill(s.pid(), SIGCONT);
        ASSERT_TRUE(waitForState(s.pid(), 'S'));
        s.send("5");
        s.settle();
        EXPECT_EQ(s.rowTrimmed(questionRow), std::string(numberQuestion) + "5");
        s.send("\r");
        EXPECT_TRUE(s.waitForText("Add 5.0000 days"));
        s.send("n");
        EXPECT_EQ(s.waitForExit().code, 0);
        EXPECT_TRUE(harness::sameSettings(s.settingsBefore(), s.settingsNow()));
    }
}

// A terminal that takes no more output (a frozen link, output held back) holds
// no run: a signal or a Ctrl-C ends it at once, the terminal settings put
// back, no game touched and no file left.
TEST_F(TerminalChanges, AStalledTerminalHoldsNoRun) {
    for (const char* ending : {"SIGTERM", "SIGHUP", "Ctrl-C"}) {
        SCOPED_TRACE(ending);
        const std::string before = readFile(dir_ / "VNT02.DAT");
        PtySession s(options());
        ASSERT_TRUE(s.waitForText("Would you like"));
        s.holdOutput(true);
        s.send("y");  // the next question cannot be shown
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const auto start = std::chrono::steady_clock::now();
        if (std::string(ending) == "Ctrl-C") {
            s.send("\x03");
        } else {
            ::kill(s.pid(), std::string(ending) == "SIGTERM" ? SIGTERM : SIGHUP);
        }
        harness::PtyExit e = s.waitForExit(std::chrono::seconds(2));
        s.holdOutput(false);
        ASSERT_TRUE(e.ended);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
        EXPECT_EQ(e.code, 255);
        EXPECT_TRUE(harness::sameSettings(s.settingsBefore(), s.settingsNow()));
        EXPECT_EQ(readFile(dir_ / "VNT02.DAT"), before);
        // The game and the lock file, which stays by design.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
    }
}

// A game file of a gigabyte (sparse: its blocks are not on the disk) takes
// seconds to read through; a Ctrl-C meanwhile ends the run within a tenth of
// a second or so, not at the end of the file.
TEST_F(TerminalChanges, CtrlCIsSeenInsideALongRead) {
    {
        std::ofstream big(dir_ / "VNT01.DAT", std::ios::binary);
        big << "3\r\n";
    }
    fs::resize_file(dir_ / "VNT01.DAT", std::uintmax_t{1} << 30);
    PtySession s(options());
    ASSERT_TRUE(s.waitForText("Analyzing games..."));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto sent = std::chrono::steady_clock::now();
    s.send("\x03");
    harness::PtyExit e = s.waitForExit(std::chrono::seconds(5));
    const auto took = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.code, 255);
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_THAT(s.screenText(), HasSubstr("^C"));
}

// Whatever mode another program left the terminal in, it shows what a fresh
// terminal shows.
TEST_F(TerminalChanges, ATerminalLeftInAnOddStateShowsWhatAFreshOneShows) {
    auto screenAtTheQuestion = [this](const std::string& leftBehind) {
        PtyOptions o = options();
        o.leftByAnotherProgram = leftBehind;
        PtySession s(o);
        EXPECT_TRUE(s.waitForText("Would you like"));
        s.settle();
        std::string screen = s.screenText();
        s.send("n");
        EXPECT_EQ(s.waitForExit().code, 0);
        return screen;
    };
    const std::string fresh = screenAtTheQuestion("");
    ASSERT_THAT(fresh, HasSubstr("Latest event daynum 2400.2500 game   2"));
    for (const char* leftBehind :
         {"\x1b[4h", "\x1b[3;10r", "\x1b[?6h\x1b[3;10r", "\x1b(0", "\x0e", "\x1b[7m"}) {
        SCOPED_TRACE(leftBehind + 1);
        EXPECT_EQ(screenAtTheQuestion(leftBehind), fresh);
    }
}

// An editor's shell buffer says TERM=dumb: no cursor addressing reaches it,
// the lines come as they are written, and the run still shifts.
TEST_F(TerminalChanges, ADumbTerminalGetsPlainLinesAndTheRunStillShifts) {
    const std::string before = readFile(dir_ / "VNT02.DAT");
    PtyOptions o = options();
    o.environment.push_back("TERM=dumb");
    PtySession s(o);
    ASSERT_TRUE(s.waitForText("Would you like"));
    s.send("y3\ry");
    EXPECT_EQ(s.waitForExit().code, 0);
    EXPECT_THAT(s.output(), Not(HasSubstr("\x1b")));
    EXPECT_THAT(s.output(), HasSubstr("Analyzing games...\r\n"));
    EXPECT_THAT(s.output(), HasSubstr("Modifications done.\r\n"));
    EXPECT_NE(readFile(dir_ / "VNT02.DAT"), before);
}

// The first game found rewrites the status line one character shorter (the
// earliest value's "99999.0000 game   0" becomes "2400.2500 game   2"): on a
// terminal that cannot erase, blanks cover what the longer text left.
TEST_F(TerminalChanges, ADumbTerminalShowsTheStatusLineAsItsLastTextAlone) {
    PtyOptions o = options();
    o.environment.push_back("TERM=dumb");
    PtySession s(o);
    ASSERT_TRUE(s.waitForText("Would you like"));
    EXPECT_THAT(s.screenText(),
                HasSubstr("Latest event daynum 2400.2500 game   2,  Earliest Event 2400.2500 game"
                          "   2\n"));
    s.send("n");
    EXPECT_EQ(s.waitForExit().code, 0);
}

}  // namespace
}  // namespace chronofix::testing
