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
#include "tests/harness/pty_session.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using harness::PtyOptions;
using harness::PtySession;
using ::testing::HasSubstr;

constexpr const char* fixedClock = "CHRONOFIX_TEST_CLOCK=2026-12-22 06:00:00.00";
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
        char pattern[] = "/tmp/chronofix-term-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        GameFixture game;
        game.gameDaynum = " 2.40025000000000E+0003";
        writeFile(dir_ / "VNT02.DAT", game.text());
    }
    void TearDown() override { fs::remove_all(dir_); }

    PtyOptions options() const {
        PtyOptions o;
        o.argv = {CHRONOFIX_TESTBUILD};
        o.workingDirectory = dir_;
        o.environment = {fixedClock};
        return o;
    }

    fs::path dir_;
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

}  // namespace
}  // namespace chronofix::testing
