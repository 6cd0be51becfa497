// The console on an in-memory device with scripted keys: output through
// standard output, the keys, the line editor and the break.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "runtime/readvalues.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"
#include "tests/console/scripted_device.h"

namespace chronofix {
namespace {

using testing::ScriptedDevice;

class Console : public ::testing::Test {
  protected:
    void start(int columns, int rows) {
        device = std::make_unique<ScriptedDevice>();
        theConsole().start(*device, ConsoleSetup{columns, rows, true});
        theConsole().clearScreen();
    }
    void SetUp() override { start(20, 5); }

    void print(const std::string& text) {
        writeString(standardOutput, text, 0);
        endStatement(standardOutput);
    }
    // One line from the line editor, as delivered in the standard input buffer.
    std::string line() {
        standardInput.position = standardInput.limit;
        theConsole().editLine(standardInput);
        return std::string(reinterpret_cast<const char*>(standardInput.buffer.data()),
                           static_cast<std::size_t>(standardInput.limit));
    }
    std::string row(int r) const {
        std::string s = theConsole().screen().rowBytes(r);
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    int cursorRow() const { return theConsole().screen().cursorRow(); }
    int cursorColumn() const { return theConsole().screen().cursorColumn(); }

    std::unique_ptr<ScriptedDevice> device;
};

// A terminal that cannot erase (TERM=dumb) gets blanks over what a longer
// earlier text left, and the cursor back after the new text: a status line
// rewritten shorter reads as its last text alone.
TEST_F(Console, APlainTerminalIsWrittenOverWhereItCannotErase) {
    device = std::make_unique<ScriptedDevice>();
    theConsole().start(*device, ConsoleSetup{20, 5, true, true});
    print("game   10");
    print("\rgame 2");
    theConsole().clearToLineEnd();
    EXPECT_EQ(device->sends.back(), "   \b\b\b");
    EXPECT_EQ(row(cursorRow()), "game 2");
    EXPECT_EQ(cursorColumn(), 6);
    // Nothing left to cover: nothing is sent.
    const std::size_t sent = device->sends.size();
    print("\rgame 3");
    theConsole().clearToLineEnd();
    EXPECT_EQ(device->sends.size(), sent + 1);
    EXPECT_EQ(device->allSent(), "game   10\rgame 2   \b\b\b\rgame 3");
}

TEST_F(Console, AWriteStatementReachesTheScreenInOneSend) {
    std::size_t before = device->sends.size();
    print("Analyzing games...");
    EXPECT_EQ(device->sends.size(), before + 1);
    EXPECT_EQ(row(0), "Analyzing games...");
    writeString(standardOutput, "two", 0);
    writeLineEnd(standardOutput);
    EXPECT_EQ(row(0), "Analyzing games...tw");  // 21 characters on 20 columns
    EXPECT_EQ(row(1), "o");
    EXPECT_EQ(cursorRow(), 2);
    EXPECT_EQ(cursorColumn(), 0);
}

// A line every 7 ms: held, the terminal gets the first at once, then one send
// a frame (20 ms) carrying what was held, and the rest at the release; the
// bytes are those it gets unheld.
TEST_F(Console, HeldOutputGoesOutAFrameAtATimeAndWholeAtTheRelease) {
    const auto statements = [&] {
        for (int n = 1; n <= 12; ++n) {
            print("\rUpdating game #" + std::to_string(n));
            device->advance(7);
        }
    };
    start(20, 5);
    statements();
    const std::string unheld = device->allSent();
    start(20, 5);
    const std::size_t before = device->sends.size();
    {
        const HeldOutput held(theConsole());
        statements();
    }
    EXPECT_EQ(device->allSent(), unheld);
    const std::vector<long long> times(device->sendTimes.begin() + static_cast<long>(before),
                                       device->sendTimes.end());
    EXPECT_EQ(times, (std::vector<long long>{0, 21, 42, 63, 84}));
    // Released, a statement goes out at once again.
    print("!");
    EXPECT_EQ(device->sends.back(), "!");
}

// A stretch whose statements are rare: what is held goes out once its frame
// is over at the next sendWhenDue, though no statement writes, and not
// before; with nothing held it sends nothing.
TEST_F(Console, HeldOutputGoesOutWhenItsFrameIsOverThoughNoStatementWrites) {
    start(20, 5);
    const HeldOutput held(theConsole());
    print("first");
    print("second");
    const std::size_t sent = device->sends.size();
    device->advance(19);
    theConsole().sendWhenDue();
    EXPECT_EQ(device->sends.size(), sent);
    device->advance(1);
    theConsole().sendWhenDue();
    ASSERT_EQ(device->sends.size(), sent + 1);
    EXPECT_EQ(device->sends.back(), "second");
    device->advance(40);
    theConsole().sendWhenDue();
    EXPECT_EQ(device->sends.size(), sent + 1);
}

TEST_F(Console, StatusLineRewriteLeavesOnlyTheNewText) {
    print("\rLatest 2400.2500");
    theConsole().clearToLineEnd();
    print("\rLatest 7.5");
    theConsole().clearToLineEnd();
    EXPECT_EQ(row(0), "Latest 7.5");
    EXPECT_EQ(cursorColumn(), 10);
}

TEST_F(Console, AnExtendedKeyGivesZeroThenItsScanCodeWithoutWaiting) {
    device->keys("\x1b[B");
    EXPECT_EQ(theConsole().nextKey(), 0);
    // The scan code is the console's own: nothing more is read for it.
    EXPECT_TRUE(device->scriptDone());
    EXPECT_EQ(theConsole().nextKey(), 80);
    EXPECT_TRUE(device->scriptDone());
}

TEST_F(Console, EscAloneIsTheEscKeyOnceTheRestDoesNotCome) {
    device->keys("\x1b").pause().keys("x");
    EXPECT_EQ(theConsole().nextKey(), 27);
    EXPECT_EQ(theConsole().nextKey(), 'x');
}

TEST_F(Console, ASequenceSplitAcrossReadsIsStillOneKey) {
    device->keys("\x1b").keys("[").keys("1;5").keys("D");
    EXPECT_EQ(theConsole().nextKey(), 0);
    EXPECT_EQ(theConsole().nextKey(), 75);
}

TEST_F(Console, AnUnknownSequenceReadsAsCharacterZeroAndLeavesNoTypedText) {
    device->keys("\x1b[99~y");
    EXPECT_EQ(theConsole().nextKey(), 0);
    EXPECT_EQ(theConsole().nextKey(), 'y');
}

TEST_F(Console, KeysTypedDuringOutputWaitForTheNextQuestion) {
    device->keys("yn");
    print("Would you like ...? ");
    EXPECT_EQ(theConsole().nextKey(), 'y');
    EXPECT_EQ(theConsole().nextKey(), 'n');
}

TEST_F(Console, KeysAreNeverEchoed) {
    device->keys("y");
    print("Q? ");
    std::size_t before = device->allSent().size();
    theConsole().nextKey();
    EXPECT_EQ(device->allSent().size(), before);
    EXPECT_EQ(row(0), "Q?");
}

TEST(UpperAscii, ChangesOnlyTheAsciiLetters) {
    const std::pair<int, int> cases[] = {{'y', 'Y'}, {'Y', 'Y'}, {'a', 'A'}, {'z', 'Z'}, {'{', '{'},
                                         {'`', '`'}, {132, 132}, {0, 0},     {'5', '5'}};
    for (auto [in, out] : cases) EXPECT_EQ(upperAscii(static_cast<std::uint8_t>(in)), out) << in;
}

struct EditCase {
    const char* name;
    std::vector<std::string> keys;  // each arrives on its own, with a pause after it
    std::string delivered;
    std::string shown;  // row 0 afterwards
};

const EditCase editCases[] = {
    {"backspace erases the last character", {"1", "2", "\b", "3", "\r"}, "13\r\n", "13"},
    {"the Backspace key's 127 erases too", {"12", "\x7f", "\r"}, "1\r\n", "1"},
    {"Ctrl-S erases one", {"12", "\x13", "\r"}, "1\r\n", "1"},
    {"Esc erases all and Ctrl-F brings it back", {"123", "\x1b", "\x06", "\r"}, "123\r\n", "123"},
    {"Ctrl-A erases all", {"12", "\x01", "9\r"}, "9\r\n", "9"},
    {"Ctrl-D brings back one", {"123", "\b\b", "\x04", "\r"}, "12\r\n", "12"},
    {"Ctrl-D with nothing to bring back", {"\x04\x06\r"}, "\r\n", ""},
    {"control keys and Ctrl-Z are ignored", {"1\t\x1a\x0c\x02\x0b", "2\r"}, "12\r\n", "12"},
    {"an extended key is ignored, also its scan code", {"1", "\x1b[A", "2\r"}, "12\r\n", "12"},
    {"backspace on an empty line does nothing", {"\b\x1b", "x\r"}, "x\r\n", "x"},
    {"Enter on an empty line delivers CR LF alone", {"\r"}, "\r\n", ""},
    {"typed code page 437 letters",
     {"\xc3\xa9"
      "t\xc3\xa9\r"},
     "\x82"
     "t\x82\r\n",
     "\x82"
     "t\x82"},
};

void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name;
}

class LineEditor : public Console, public ::testing::WithParamInterface<EditCase> {};

TEST_P(LineEditor, DeliversAndShows) {
    const EditCase& c = GetParam();
    for (const auto& k : c.keys) device->keys(k).pause();
    EXPECT_EQ(line(), c.delivered);
    EXPECT_EQ(row(0), c.shown);
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_EQ(cursorColumn(), 0);
}

INSTANTIATE_TEST_SUITE_P(Console, LineEditor, ::testing::ValuesIn(editCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(Console, CtrlFAtTheStartOfALineBringsBackThePreviousLine) {
    device->keys("12345\r").keys("ab\x06\r").keys("\x06!\r");
    EXPECT_EQ(line(), "12345\r\n");
    EXPECT_EQ(line(), "ab345\r\n");  // the recall stops at the earlier line's CR
    EXPECT_EQ(line(), "ab345!\r\n");
    EXPECT_EQ(row(2), "ab345!");
}

TEST_F(Console, TheEchoGoesStraightToTheScreenNotThroughStandardOutput) {
    writeString(standardOutput, "pending", 0);  // not yet at the end of a statement
    device->keys("5\r");
    line();
    EXPECT_EQ(row(0), "5");
    EXPECT_EQ(standardOutput.position, 7);
}

TEST_F(Console, The127thPrintableKeyIsIgnored) {
    start(40, 6);
    device->keys(std::string(130, 'x') + "\r");
    std::string delivered = line();
    EXPECT_EQ(delivered, std::string(126, 'x') + "\r\n");
    EXPECT_EQ(row(0) + row(1) + row(2) + row(3), std::string(126, 'x'));
    EXPECT_EQ(cursorRow(), 4);
}

TEST_F(Console, ErasingAtColumnOneAfterAWrapBlanksColumnOneAndStaysThere) {
    device->keys(std::string(21, 'q'));
    device->pause().keys("\b");
    device->pause().keys("\b");
    device->pause().keys("\r");
    EXPECT_EQ(line(), std::string(19, 'q') + "\r\n");
    EXPECT_EQ(row(0), std::string(20, 'q'));  // the row above still shows its last character
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(cursorRow(), 2);
}

TEST_F(Console, ErasingAtColumnOneKeepsTheCursorThere) {
    device->keys(std::string(21, 'q')).pause().keys("\b").pause().keys("\b");
    EXPECT_THROW(line(), testing::ScriptEnded);  // stopped before Enter, to look
    EXPECT_EQ(row(0), std::string(20, 'q'));
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(cursorRow(), 1);
    EXPECT_EQ(cursorColumn(), 0);
}

TEST_F(Console, ReadRealAsksForAnotherLineUntilOneHoldsANumber) {
    print("Days? ");
    device->keys("\r").keys("   \r").keys("  12.5 xyz\r");
    WideReal days = readReal(standardInput);
    skipLine(standardInput);
    EXPECT_EQ(standardInput.failure, 0);
    EXPECT_EQ(static_cast<double>(days), 12.5);
    EXPECT_EQ(row(0), "Days?");
    EXPECT_EQ(row(1), "");
    EXPECT_EQ(row(2), "  12.5 xyz");
    EXPECT_EQ(cursorRow(), 3);
    EXPECT_TRUE(device->scriptDone());
}

// The break ends the process: seen from outside, through what the device
// was sent (mirrored to standard error) and the exit code.
class Break : public Console {
  protected:
    void SetUp() override {
        Console::SetUp();
        device->mirrorToStandardError = true;
    }
};

TEST_F(Break, CtrlCWhileAKeyIsAwaitedEndsTheRunAtOnce) {
    EXPECT_EXIT(runToEnd([&] {
                    print("Add? ");
                    device->keys("\x03y");  // typed once the question is on the screen
                    theConsole().nextKey();
                }),
                ::testing::ExitedWithCode(255), "Add\\? \\^C[\r\n]+$");
}

// A Ctrl-C typed while the run writes to the buffer, not yet read when a
// failure stop begins: closing standard output in the stop shows the pending
// text, takes the key in and then acts on it.
TEST_F(Break, ABreakPendingWhenAFailureStopBeginsEndsTheRunAsAUserBreak) {
    EXPECT_EXIT(runToEnd([&] {
                    device->keys("\x03");
                    writeString(standardOutput, "Updating game #9", 0);
                    failureStop(2, Place{0x0001, 0x0002});
                }),
                ::testing::ExitedWithCode(255), "Updating game #9\\^C[\r\n]+$");
}

TEST_F(Break, CtrlCWhileALineIsTypedEndsTheRun) {
    EXPECT_EXIT(runToEnd([&] {
                    device->keys("12").pause().keys("\x03");
                    line();
                }),
                ::testing::ExitedWithCode(255), "12\\^C[\r\n]+$");
}

TEST_F(Break, CtrlCTypedDuringWorkActsAtTheNextOutput) {
    EXPECT_EXIT(runToEnd([&] {
                    device->keys("\x03");
                    print("Updating game #5");
                }),
                ::testing::ExitedWithCode(255), "Updating game #5\\^C[\r\n]+$");
}

// The held lines go out before the ^C, as the run unwinds from the break.
TEST_F(Break, ABreakWhileOutputIsHeldShowsTheHeldLinesFirst) {
    EXPECT_EXIT(runToEnd([&] {
                    const HeldOutput held(theConsole());
                    print("game 1");
                    print(" 2");
                    device->keys("\x03");
                    print(" 3");
                }),
                ::testing::ExitedWithCode(255), "game 1 2 3\\^C[\r\n]+$");
}

TEST_F(Break, ATerminalThatHungUpEndsTheRunInsteadOfWaiting) {
    EXPECT_EXIT(runToEnd([&] {
                    device->hangUp();
                    theConsole().nextKey();
                }),
                ::testing::ExitedWithCode(255), "");
}

}  // namespace
}  // namespace chronofix
