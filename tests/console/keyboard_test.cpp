// The keyboard on a scripted terminal whose bytes come with gaps of
// simulated time: how long the start of a key waits for its rest, Enter in
// all its forms, the break it reports; and the line editor and the number
// reader on top of it, with keys typed ahead, pasted or sent by the terminal.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/device.h"
#include "console/keyboard.h"
#include "runtime/readvalues.h"
#include "runtime/textfile.h"
#include "tests/console/scripted_device.h"

namespace chronofix {
namespace {

using testing::ScriptedDevice;
using testing::ScriptEnded;

// Bytes that arrive in one read, and the gap before the next read.
struct Chunk {
    std::string bytes;
    int gapAfterMs = 0;
};

void script(ScriptedDevice& device, const std::vector<Chunk>& chunks) {
    for (const Chunk& c : chunks) {
        device.keys(c.bytes);
        if (c.gapAfterMs > 0) device.gap(c.gapAfterMs);
    }
}

// Each byte on its own, `gapMs` apart.
std::vector<Chunk> byteByByte(std::string_view bytes, int gapMs) {
    std::vector<Chunk> chunks;
    for (char b : bytes) chunks.push_back({std::string(1, b), gapMs});
    return chunks;
}

std::vector<Chunk> operator+(std::vector<Chunk> a, const std::vector<Chunk>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string describe(const KeyEntry& key) {
    if (key.ctrlBreak) return "break ";
    if (key.character != 0) return std::to_string(key.character) + " ";
    return "0 " + std::to_string(key.scanCode) + " ";
}

// Every key the keyboard gives until the script runs out.
std::string keysRead(const std::vector<Chunk>& chunks, bool utf8 = true) {
    ScriptedDevice device;
    script(device, chunks);
    Keyboard keyboard;
    keyboard.reset(&device, utf8);
    std::string keys;
    try {
        for (;;) keys += describe(keyboard.take());
    } catch (const ScriptEnded&) {
    }
    return keys;
}

struct SlowCase {
    const char* name;
    std::vector<Chunk> chunks;
    std::string keys;
};

void PrintTo(const SlowCase& c, std::ostream* os) {
    *os << c.name;
}

const int pause = 10 * 60 * 1000;

const SlowCase slowCases[] = {
    {"Left after 12, its bytes 120 ms apart once Esc [ has come",
     std::vector<Chunk>{{"12", 120}, {"\x1b[", 120}, {"D", 120}, {"\r", 0}}, "49 50 0 75 13 "},
    {"Left after 12, every byte 120 ms apart",
     std::vector<Chunk>{{"12", 120}} + byteByByte("\x1b[D", 120) + std::vector<Chunk>{{"\r", 0}},
     "49 50 0 75 13 "},
    {"F5, its bytes 120 ms apart", std::vector<Chunk>{{"\x1b[", 120}} + byteByByte("15~", 120),
     "0 63 "},
    {"Ctrl-Right, its bytes 900 ms apart",
     std::vector<Chunk>{{"\x1b[", 900}} + byteByByte("1;5C", 900), "0 77 "},
    {"the Linux console's F1, its bytes 500 ms apart after Esc",
     std::vector<Chunk>{{"\x1b", 30}} + byteByByte("[[A", 500), "0 59 "},
    {"a begun sequence whose rest takes over a second is taken apart",
     std::vector<Chunk>{{"\x1b[", 1100}, {"D", 0}}, "27 91 68 "},
    {"a lone Esc is the Esc key after its short wait", std::vector<Chunk>{{"\x1b", 260}, {"[D", 0}},
     "27 91 68 "},
    {"Esc and [ within the short wait begin a sequence",
     std::vector<Chunk>{{"\x1b", 150}, {"[D", 0}}, "0 75 "},
    {"an e acute cut between two reads 500 ms apart",
     std::vector<Chunk>{{"12\xc3", 500}, {"\xa9", 0}}, "49 50 130 "},
    {"an e acute whose second byte takes over a second",
     std::vector<Chunk>{{"1\xc3", 1100},
                        {"\xa9"
                         "2",
                         0}},
     "49 254 254 50 "},
    {"an OSC reply in three reads",
     std::vector<Chunk>{{"12\x1b]11;rgb:00", 300}, {"00/0000/0000\x1b", 300}, {"\\\r", 0}},
     "49 50 13 "},
    {"a mouse report in three reads between 1 and 8",
     std::vector<Chunk>{{"1\x1b[M", 200}, {" !", 200}, {"!8", 0}}, "49 56 "},
    {"a bracketed y", std::vector<Chunk>{{"\x1b[200~", 10}, {"y", 10}, {"\x1b[201~", 0}}, "121 "},
    // Enter: CR, LF, CR LF and CR NUL are each one Enter, also cut between reads.
    {"CR LF in one read", std::vector<Chunk>{{"3\r\ny", 0}}, "51 13 121 "},
    {"CR and LF in two reads", std::vector<Chunk>{{"3\r", 5}, {"\ny", 0}}, "51 13 121 "},
    {"CR and LF 900 ms apart", std::vector<Chunk>{{"3\r", 900}, {"\ny", 0}}, "51 13 121 "},
    {"CR NUL in two reads", std::vector<Chunk>{{"3\r", 5}, {std::string(1, '\0') + "y", 0}},
     "51 13 121 "},
    {"LF alone", std::vector<Chunk>{{"3\n", pause}, {"y", 0}}, "51 13 121 "},
    {"two CR", std::vector<Chunk>{{"\r", 5}, {"\r", 0}}, "13 13 "},
    {"CR, then LF after a quiet second and a half: a new Enter",
     std::vector<Chunk>{{"3\r", 1500}, {"\n", 0}}, "51 13 13 "},
    {"CR, a key, then LF: a new Enter", std::vector<Chunk>{{"\r", 5}, {"5", 5}, {"\n", 0}},
     "13 53 13 "},
};

class SlowLink : public ::testing::TestWithParam<SlowCase> {};

TEST_P(SlowLink, GivesTheKeysAsTyped) {
    EXPECT_EQ(keysRead(GetParam().chunks), GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(Keyboard, SlowLink, ::testing::ValuesIn(slowCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// The time spent before the first key is decided, when nothing more comes.
TEST(Keyboard, ALoneEscWaitsShortlyABegunKeyLong) {
    const struct {
        std::string bytes;
        long long waitedMs;
    } cases[] = {
        {"x", 0},
        {"\x1b", Keyboard::escapeWaitMs},
        {"\x1b[", Keyboard::sequenceWaitMs},
        {"\x1bO", Keyboard::sequenceWaitMs},
        {"\x1b]0;title", Keyboard::sequenceWaitMs},
        {"\x1b[M", Keyboard::sequenceWaitMs},
        {"\xe2\x82", Keyboard::sequenceWaitMs},
    };
    for (const auto& c : cases) {
        ScriptedDevice device;
        device.keys(c.bytes);
        Keyboard keyboard;
        keyboard.reset(&device, true);
        keyboard.take();
        EXPECT_EQ(device.elapsedMs, c.waitedMs) << c.bytes.substr(1);
    }
    // A slow link's gaps of 120 ms fit in both; a person's Esc acts within a
    // fifth of a second.
    EXPECT_GT(Keyboard::escapeWaitMs, 120);
    EXPECT_LE(Keyboard::escapeWaitMs, 200);
    EXPECT_GT(Keyboard::sequenceWaitMs, Keyboard::escapeWaitMs);
}

// The driver waits for an answer by asking again and again, 10 ms each time:
// the LF of a CR LF still belongs to the Enter while the terminal has been
// quiet for less than the wait, and is a key of its own after it.
TEST(Keyboard, TheQuietTimeAfterACrCountsWhileTheAnswerIsAwaited) {
    for (int gap : {500, 1200}) {
        ScriptedDevice device;
        device.keys("3\r").gap(gap).keys("\ny");
        Keyboard keyboard;
        keyboard.reset(&device, true);
        EXPECT_EQ(keyboard.take().character, '3');
        EXPECT_EQ(keyboard.take().character, 13);
        while (!keyboard.ready(10)) {
        }
        EXPECT_EQ(keyboard.take().character, gap < Keyboard::crLfWaitMs ? 'y' : 13) << gap;
    }
}

TEST(Keyboard, ReportsACtrlCOnceAndKeepsItAsAKey) {
    ScriptedDevice device;
    device.keys("1\x03");
    Keyboard keyboard;
    keyboard.reset(&device, true);
    EXPECT_FALSE(keyboard.takeBreak());
    keyboard.takeInWaiting();
    EXPECT_TRUE(keyboard.takeBreak());
    EXPECT_FALSE(keyboard.takeBreak());
    EXPECT_EQ(keyboard.take().character, '1');
    EXPECT_TRUE(keyboard.take().ctrlBreak);
}

TEST(Keyboard, ReportsAHangUpAsABreak) {
    ScriptedDevice device;
    device.hangUp();
    Keyboard keyboard;
    keyboard.reset(&device, true);
    EXPECT_TRUE(keyboard.take().ctrlBreak);
    EXPECT_TRUE(keyboard.takeBreak());
}

// A 3 among a report's bytes is a coordinate, not a Ctrl-C.
TEST(Keyboard, AControlByteInsideAReportIsNoBreak) {
    ScriptedDevice device;
    device.keys("\x1b[M\x03!!y");
    Keyboard keyboard;
    keyboard.reset(&device, true);
    EXPECT_EQ(keyboard.take().character, 'y');
    EXPECT_FALSE(keyboard.takeBreak());
}

// The line editor and the number reader over the keyboard, as the dialogue
// uses them.
class TypedLine : public ::testing::Test {
  protected:
    void start(bool utf8) {
        theConsole().start(device, ConsoleSetup{80, 5, utf8});
        theConsole().clearScreen();
        (void)takeFailure(standardInput);
    }
    void SetUp() override { start(true); }
    void TearDown() override { (void)takeFailure(standardInput); }

    std::string line() {
        standardInput.position = standardInput.limit;
        theConsole().editLine(standardInput);
        return std::string(reinterpret_cast<const char*>(standardInput.buffer.data()),
                           static_cast<std::size_t>(standardInput.limit));
    }
    // The number read from the lines typed, or the failure it gave.
    std::string number() {
        standardInput.position = standardInput.limit;
        WideReal value = readReal(standardInput);
        skipLine(standardInput);
        if (standardInput.failure != 0)
            return "failure " + std::to_string(takeFailure(standardInput));
        return std::to_string(static_cast<double>(value));
    }

    ScriptedDevice device;
};

TEST_F(TypedLine, EscTypedAheadBetweenDigitsErasesAndTheNextKeyStays) {
    device.keys(
        "123\x1b"
        "5\r");
    EXPECT_EQ(line(), "5\r\n");
}

TEST_F(TypedLine, EveryFormOfEnterEndsTheLineOnceAndTheNextKeyAnswers) {
    for (const std::string& enter :
         std::vector<std::string>{"\r", "\n", "\r\n", std::string("\r\0", 2)}) {
        device.keys("3" + enter + "y");
        EXPECT_EQ(line(), "3\r\n");
        EXPECT_EQ(theConsole().nextKey(), 'y');
    }
    device.keys("4\r").gap(5).keys("\ny");
    EXPECT_EQ(line(), "4\r\n");
    EXPECT_EQ(theConsole().nextKey(), 'y');
}

TEST_F(TypedLine, NumbersAsTypedPastedAndAnsweredByTheTerminal) {
    const struct {
        const char* name;
        std::string bytes;
        std::string read;
    } cases[] = {
        {"Esc between digits",
         "123\x1b"
         "5\r",
         "5.000000"},
        {"an OSC reply after 12", "12\x1b]11;rgb:0000/0000/0000\x1b\\\r", "12.000000"},
        {"a DCS reply after 12", "12\x1bP1$r0m\x1b\\\r", "12.000000"},
        {"an APC string after 12", "12\x1b_x\x1b\\\r", "12.000000"},
        {"a mouse click between 1 and 8", "1\x1b[M !!8\r", "18.000000"},
        {"focus reports and a position report", "1\x1b[I\x1b[O2\x1b[3;1R\r", "12.000000"},
        {"a pasted Left", "12\x1b[D\r", "12.000000"},
        {"a pasted note with a glyph at 13", "18\xe2\x99\xaay\r", "failure 106"},
        {"a euro sign",
         "12\xe2\x82\xac"
         "5\r",
         "failure 106"},
        {"e with a combining acute",
         "12e\xcc\x81"
         "5\r",
         "failure 106"},
        {"keypad digits in application mode", "\x1bOq\x1bOn\x1bOu\x1bOM", "1.500000"},
    };
    for (const auto& c : cases) {
        device.keys(c.bytes);
        EXPECT_EQ(number(), c.read) << c.name;
    }
}

TEST_F(TypedLine, AStandInShowsWhereTheCharacterWithoutAPcFormWasTyped) {
    device.keys(
        "12\xe2\x82\xac"
        "5\r");
    EXPECT_EQ(line(),
              "12\xfe"
              "5\r\n");
    EXPECT_EQ(theConsole().screen().rowBytes(0).substr(0, 4),
              "12\xfe"
              "5");
}

TEST_F(TypedLine, APrecomposedLetterFromACombiningMark) {
    device.keys(
        "caf"
        "e\xcc\x81\r");
    EXPECT_EQ(line(), "caf\x82\r\n");
}

TEST_F(TypedLine, ReportsAndPasteMarkersAnswerNoQuestion) {
    device.keys("\x1b[200~y\x1b[201~");
    EXPECT_EQ(theConsole().nextKey(), 'y');
    device.keys("\x1b[?1;2c\x1b]11;rgb:0/0/0\x07\x1b[<0;3;4M\x1b[12;1Rn");
    EXPECT_EQ(theConsole().nextKey(), 'n');
}

TEST_F(TypedLine, InALatin1LocaleBytesAreTheirPcCharacters) {
    start(false);
    device.keys(
        "12\xe9"
        "5\r");
    EXPECT_EQ(line(),
              "12\x82"
              "5\r\n");
    device.keys(
        "12\xa4"
        "5\r");
    EXPECT_EQ(number(), "failure 106");
    device.keys(
        "1\x9b"
        "D2\r");
    EXPECT_EQ(number(), "12.000000");
}

}  // namespace
}  // namespace chronofix
