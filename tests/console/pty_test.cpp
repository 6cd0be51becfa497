// The console on a real pseudo-terminal, read back by libvterm: what a person
// at the terminal sees, the keys as a terminal sends them, and the terminal
// settings given back after every kind of end.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/harness/pty_session.h"

namespace chronofix {
namespace {

using harness::PtyCursor;
using harness::PtyExit;
using harness::PtyOptions;
using harness::PtySession;
using namespace std::chrono_literals;

// The mode becomes the probe program's only argument and picks what it does. The options are
// returned by value so that a test can still change them, as the ones for LANG or redirected
// handles do, before it builds the PtySession that starts the run.
PtyOptions probe(const std::string& mode, int columns = 80, int rows = 25) {
    PtyOptions o;
    o.argv = {CONSOLE_PROBE, mode};
    o.columns = columns;
    o.rows = rows;
    return o;
}

// The process id keeps test processes running side by side out of each other's files. Only a path
// is made here: the test that uses the file also removes it.
std::string scratchFile(const std::string& name) {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir != nullptr ? dir : "/tmp") + "/console_pty_" + std::to_string(getpid()) +
           "_" + name;
}

// Binary mode keeps a carriage return before a line feed visible to the comparison. A file that
// cannot be opened gives an empty string, so a test fails on its text and not on an exception.
std::string contentsOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The autowrap the run turned off is on again at its end.
bool autowrapGivenBack(const std::string& output) {
    // The last switch of each kind counts, so a run may turn autowrap off and on several times.
    // Output without either switch fails too.
    auto off = output.rfind("\x1b[?7l");
    auto on = output.rfind("\x1b[?7h");
    return off != std::string::npos && on != std::string::npos && on > off;
}

TEST(ConsoleOnATerminal, ShowsTheDialogueAsAPersonSeesIt) {
    PtySession s(probe("dialogue"));
    ASSERT_TRUE(s.waitForText("How many days shall I add to every game?"));
    EXPECT_EQ(s.rowTrimmed(0), "");
    EXPECT_EQ(s.rowTrimmed(1),
              "Vantorra keeps track of dates using \"daynum\", which is the number of days");
    EXPECT_EQ(s.rowTrimmed(2), "Analyzing games...");
    EXPECT_EQ(s.rowTrimmed(4), "Latest event daynum 2401.5000 game  12");
    EXPECT_EQ(s.rowTrimmed(5), "How many days shall I add to every game?");
    // The question has 40 characters and one blank after it, which rowTrimmed drops, so the cursor
    // stands in column 41, counted from 0.
    EXPECT_EQ(s.cursor(), (PtyCursor{5, 41}));

    // Enter on an empty line: the reader asks again on the next row.
    s.send("\r");
    // An empty line puts no text on the screen, so the cursor is the one thing to wait for.
    ASSERT_TRUE(s.waitForCursor({6, 0}));
    s.send("  12.5 xyz");
    ASSERT_TRUE(s.waitForText("  12.5 xyz"));
    s.send("\x7f");  // the Backspace key
    // Ten characters were typed, so one Backspace leaves the cursor in column 9. Waiting for the
    // shorter text would prove nothing, since "  12.5 xy" was already part of what stood there.
    ASSERT_TRUE(s.waitForCursor({6, 9}));
    EXPECT_EQ(s.rowTrimmed(6), "  12.5 xy");
    s.send("\r");
    ASSERT_TRUE(s.waitForText("Add 12.5000 days?"));
    // The leading blanks and the letters left after the number do not spoil the answer: 12.5 is
    // taken. The question's 17 characters and a blank put the cursor in column 18.
    EXPECT_EQ(s.cursor(), (PtyCursor{7, 18}));
    s.send("\x1b[A");  // Up, as xterm sends it
    PtyExit e = s.waitForExit();
    EXPECT_TRUE(e.ended);
    EXPECT_EQ(e.code, 0);
    // An arrow key is read as two values, a 0 and then the key's code, here 72.
    EXPECT_EQ(s.rowTrimmed(8), "key 0 72");
    EXPECT_EQ(s.cursor(), (PtyCursor{9, 0}));
    EXPECT_TRUE(harness::sameSettings(s.settingsBefore(), s.settingsNow()));
}

TEST(ConsoleOnATerminal, RunsTheTerminalRawWhileItRuns) {
    PtySession s(probe("keys"));
    ASSERT_TRUE(s.waitForText("Ready"));
    // The settings are read only after "Ready", because before it the probe may not have changed
    // them yet.
    termios now = s.settingsNow();
    // Without ISIG, Ctrl-C arrives as byte 3 and not as a signal. Without ICANON and ECHO, bytes
    // arrive before Enter is pressed and the terminal does not print them itself.
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    // With IXON set the terminal would swallow Ctrl-S, and with ICRNL set Enter would arrive as 10
    // and not 13.
    EXPECT_EQ(now.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR), 0u);
    // With OPOST off, a line feed is not turned into CR LF on its way out, so the console has to
    // send both itself.
    EXPECT_EQ(now.c_oflag & OPOST, 0u);
    s.send("q");
    EXPECT_EQ(s.waitForExit().code, 0);
}

// Keys as terminals send them, each waited for so its reading is seen alone.
TEST(ConsoleOnATerminal, ReadsKeysAsATerminalSendsThem) {
    // Each reading ends in a blank, and keys without a character of their own give 0 and a code.
    // Both 0x7f and 0x08 read as 8, the two UTF-8 bytes of an e with acute accent become the
    // single code page 437 byte 130, and an unknown sequence gives a lone 0.
    const struct {
        const char* bytes;
        const char* read;
    } keys[] = {
        {"a", "97 "},        {"\x7f", "8 "},         {"\b", "8 "},           {"\r", "13 "},
        {"\x1b[A", "0 72 "}, {"\x1bOB", "0 80 "},    {"\x1b[1;5C", "0 77 "}, {"\x1b[3~", "0 83 "},
        {"\x1bOP", "0 59 "}, {"\x1b[24~", "0 134 "}, {"\x1b", "27 "},        {"\xc3\xa9", "130 "},
        {"\x1b[99~", "0 "},  {"\x13", "19 "},        {"\x1a", "26 "},
    };
    PtySession s(probe("keys"));
    ASSERT_TRUE(s.waitForText("Ready"));
    std::string expected;
    for (const auto& k : keys) {
        // A lone Escape is also how the longer sequences begin, so the next key may go out only
        // once this one has been shown.
        s.send(k.bytes);
        // The readings pile up, so the second of two equal ones is still noticed: after Backspace
        // in both forms the screen must show "97 8 8". All fifteen take 56 characters, less than a
        // row of 80.
        expected += k.read;
        // The screen's text has no trailing blanks.
        std::string shown = expected.substr(0, expected.size() - 1);
        ASSERT_TRUE(s.waitForText(shown, 2s)) << "after " << k.read << ":\n" << s.screenText();
    }
    s.send("q");
    EXPECT_EQ(s.waitForExit().code, 0);
}

TEST(ConsoleOnATerminal, ShowsGlyphsWrapsAndScrollsFromTheBottomRightCell) {
    PtySession s(probe("glyphs", 10, 6));
    PtyExit e = s.waitForExit();
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.code, 0);
    // The # was written in the bottom-right cell, row 5, and the single scroll moved its line up
    // to row 4. A second scroll would have put it on row 3.
    EXPECT_EQ(s.scrolledLines(), 1);
    EXPECT_EQ(s.rowTrimmed(0), "==========");
    EXPECT_EQ(s.rowTrimmed(1), "");
    EXPECT_EQ(s.rowTrimmed(4), "---------#");
    // Each of the seven glyphs is three bytes in UTF-8 but one column wide, which is why the
    // cursor ends in column 7.
    EXPECT_EQ(s.rowTrimmed(5), "\u263a\u25cb\u2640\u2190\u2302\u2591\u2588");
    EXPECT_EQ(s.cursor(), (PtyCursor{5, 7}));
}

TEST(ConsoleOnATerminal, OnATerminalWithoutUtf8ShowsQuestionMarks) {
    PtyOptions o = probe("glyphs", 10, 6);
    o.environment = {"LANG=C"};
    PtySession s(o);
    ASSERT_TRUE(s.waitForExit().ended);
    EXPECT_EQ(s.rowTrimmed(5), "???????");
    // The first glyph is byte 1 in code page 437. It must leave as a question mark and never as
    // the raw control byte.
    EXPECT_EQ(s.output().find('\x01'), std::string::npos);
}

// The size is taken from the terminal at the start: 80 by 25 when it reports
// none, and at most 255 each way, the most the console counts.
TEST(ConsoleOnATerminal, TakesItsSizeFromTheTerminal) {
    const struct {
        int columns;
        int rows;
        bool reportsNoSize;
        const char* taken;
    } sizes[] = {
        {80, 25, true, "80 by 25"},
        {40, 12, false, "40 by 12"},
        {132, 43, false, "132 by 43"},
        {300, 20, false, "255 by 20"},
    };
    for (const auto& size : sizes) {
        PtyOptions o = probe("size", size.columns, size.rows);
        o.reportsNoSize = size.reportsNoSize;
        PtySession s(o);
        PtyExit e = s.waitForExit();
        ASSERT_TRUE(e.ended);
        EXPECT_EQ(e.code, 0);
        EXPECT_EQ(s.rowTrimmed(0), size.taken);
    }
}

// Every end gives the terminal back as it was.
struct EndCase {
    const char* name;
    const char* mode;
    const char* keys;  // sent once the probe is ready
    int signal;        // sent instead, when not 0
    // A run ends in one of two ways: with an exit code and diedBy 0, or killed by a signal, with
    // exitCode -1 and diedBy naming it.
    int exitCode;
    int diedBy;
    const char* shown;  // on the screen afterwards
};

// GoogleTest finds this function by the argument's type and names the case in failure messages;
// without it the struct would be printed as raw bytes.
void PrintTo(const EndCase& c, std::ostream* os) {
    *os << c.name;
}

// SIGTERM and SIGHUP must end in an ordinary exit with 255, as Ctrl-C does, while a crash must
// still be seen by the parent as death by its own signal. The 113 of the normal end is the code of
// the q that was sent. The failure message follows "Working" directly, as both go to the same
// screen here.
const EndCase endCases[] = {
    {"normal end", "keys", "q", 0, 0, 0, "113"},
    {"failure stop", "fail", nullptr, 0, 2, 0, "WorkingRuntime error 002 at 0012:0034."},
    {"Ctrl-C as Ctrl-Break", "keys", "\x03", 0, 255, 0, "^C"},
    {"SIGTERM", "keys", nullptr, SIGTERM, 255, 0, "Ready"},
    {"SIGHUP", "keys", nullptr, SIGHUP, 255, 0, "Ready"},
    {"a crash: SIGSEGV", "keys", nullptr, SIGSEGV, -1, SIGSEGV, "Ready"},
    {"a crash: SIGABRT", "keys", nullptr, SIGABRT, -1, SIGABRT, "Ready"},
    {"a crash: SIGFPE", "keys", nullptr, SIGFPE, -1, SIGFPE, "Ready"},
};

class TerminalGivenBack : public ::testing::TestWithParam<EndCase> {};

TEST_P(TerminalGivenBack, AfterEveryKindOfEnd) {
    const EndCase& c = GetParam();
    PtySession s(probe(c.mode));
    // A signal sent before "Ready" could arrive before the probe has changed the terminal, and the
    // test would prove nothing. The failure case sends nothing and so does not wait.
    if (c.keys != nullptr || c.signal != 0) {
        ASSERT_TRUE(s.waitForText("Ready"));
    }
    if (c.keys != nullptr) s.send(c.keys);
    if (c.signal != 0) kill(s.pid(), c.signal);
    PtyExit e = s.waitForExit();
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.code, c.exitCode);
    EXPECT_EQ(e.signal, c.diedBy);
    EXPECT_NE(s.screenText().find(c.shown), std::string::npos) << s.screenText();
    EXPECT_TRUE(harness::sameSettings(s.settingsBefore(), s.settingsNow()));
    EXPECT_TRUE(autowrapGivenBack(s.output()));
}

// Test names may hold only letters, digits and underscores, so the cases are numbered; names such
// as "a crash: SIGSEGV" would be refused.
INSTANTIATE_TEST_SUITE_P(Console, TerminalGivenBack, ::testing::ValuesIn(endCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(ConsoleOnATerminal, CtrlCDuringWorkEndsTheRunAtTheNextOutput) {
    PtySession s(probe("busy"));
    ASSERT_TRUE(s.waitForText("Updating game #3"));
    s.send("\x03");
    PtyExit e = s.waitForExit();
    EXPECT_EQ(e.code, 255);
    EXPECT_NE(s.rowTrimmed(1).find("^C"), std::string::npos) << s.screenText();
    EXPECT_EQ(s.cursor(), (PtyCursor{2, 0}));
    // The run stopped before it came to game 255, so the key took effect during the work and not
    // after it.
    EXPECT_EQ(s.screenText().find("Updating game #255"), std::string::npos);
}

TEST(ConsoleOnATerminal, CtrlCThrowsAwayTheKeysTypedAhead) {
    PtySession s(probe("busy"));
    ASSERT_TRUE(s.waitForText("Updating game #3"));
    // The hex escape ends before the y, which is no hex digit, so the terminal gets byte 3 and
    // four more bytes in one send.
    s.send("\x03yes\r");
    EXPECT_EQ(s.waitForExit().code, 255);
    EXPECT_EQ(s.unreadInput(), 0);  // nothing is left for the shell to read
}

TEST(ConsoleOnATerminal, WithoutATerminalSaysSoAndEndsWithOne) {
    PtyOptions o = probe("keys");
    // Without a controlling terminal /dev/tty cannot be opened, yet the message still shows up on
    // the session's screen.
    o.detached = true;
    PtySession s(o);
    PtyExit e = s.waitForExit();
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.code, 1);
    EXPECT_NE(s.screenText().find("chronofix: no terminal to talk to (/dev/tty"), std::string::npos)
        << s.screenText();
    EXPECT_EQ(s.screenText().find("Ready"), std::string::npos);
}

TEST(ConsoleOnATerminal, TheDialogueStaysOnTheTerminalWhenStandardHandlesAreRedirected) {
    std::string out = scratchFile("out");
    PtyOptions o = probe("fail");
    o.standardInput = "/dev/null";
    o.standardOutput = out;
    PtySession s(o);
    PtyExit e = s.waitForExit();
    EXPECT_EQ(e.code, 2);
    EXPECT_EQ(s.rowTrimmed(0), "Working");
    // Only the error message goes to the redirected output, with CR LF at its end; "Working" stays
    // on the terminal.
    EXPECT_EQ(contentsOf(out), "Runtime error 002 at 0012:0034.\r\n");
    // The checks above are EXPECTs, which do not leave the test when they fail, so the file is
    // removed in either case.
    std::remove(out.c_str());
}

}  // namespace
}  // namespace chronofix
