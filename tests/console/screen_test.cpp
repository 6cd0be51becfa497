// The character rules on the screen model, and the terminal (libvterm) shown
// the renderer's bytes agreeing with the model cell for cell.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "console/cp437.h"
#include "console/render.h"
#include "console/screen.h"
#include "tests/console/vterm_view.h"

namespace chronofix {
namespace {

using testing::VtermView;

// One step of console output. The bytes matter only for a write; the two clears leave them empty.
struct Op {
    enum Kind { write, clearLine, clearAll } kind;
    std::string bytes;
};
Op w(std::string bytes) {
    return {Op::write, std::move(bytes)};
}
const Op eol{Op::clearLine, {}};
const Op cls{Op::clearAll, {}};

// A model, its renderer and a terminal that receives what the renderer sends.
struct Rig {
    // Model and renderer get the same size before they are joined, so both begin from the same
    // blank screen. The start sequence goes straight to the terminal and not into `sent`, which
    // therefore holds the renderer's own bytes alone and can be counted.
    Rig(int columns, int rows, bool utf8 = true) : terminal(columns, rows), utf8(utf8) {
        screen.reset(columns, rows);
        renderer.reset(columns, rows, utf8);
        // The model keeps the address of a member of this Rig. VtermView cannot be copied, so
        // neither can the Rig, and the address stays right.
        screen.follow(&renderer);
        terminal.feed(terminalStartSequence);
    }
    void apply(const Op& op) {
        if (op.kind == Op::write) screen.write(op.bytes);
        if (op.kind == Op::clearLine) screen.clearToLineEnd();
        if (op.kind == Op::clearAll) screen.clearAll();
        // The cursor is placed after the operation and before the bytes are taken; otherwise the
        // terminal's cursor could stay where the last drawn cell left it.
        renderer.showCursorAt(screen.cursorRow(), screen.cursorColumn());
        std::string bytes = renderer.take();
        sent += bytes;
        terminal.feed(bytes);
    }
    std::string trimmedRow(int r) const {
        std::string s = screen.rowBytes(r);
        // On a row of blanks the search finds nothing and returns npos; adding 1 wraps it to 0, so
        // the whole row is erased.
        s.erase(s.find_last_not_of(' ') + 1);
        return s;
    }
    // What the terminal should show for a model byte. Without UTF-8, 65 stays A, 0 and 255 are
    // blanks, and 127 or 219 become question marks.
    std::uint32_t shownAs(std::uint8_t glyph) const {
        if (utf8) return glyphCodePoint(glyph);
        if (glyph == 0 || glyph == 255) return ' ';
        return glyph >= 32 && glyph < 127 ? glyph : '?';
    }
    // Every cell and the cursor as the model has them.
    void expectTerminalAgrees(const std::string& context) const {
        for (int r = 0; r < screen.rows(); ++r) {
            for (int c = 0; c < screen.columns(); ++c) {
                // A failed ASSERT leaves only this helper, at the first wrong cell. A caller that
                // goes on to more steps has to ask for HasFatalFailure itself.
                ASSERT_EQ(terminal.codePoint(r, c), shownAs(screen.glyph(r, c)))
                    << context << ": cell " << r << "," << c;
            }
        }
        ASSERT_EQ(terminal.cursorRow(), screen.cursorRow()) << context;
        ASSERT_EQ(terminal.cursorColumn(), screen.cursorColumn()) << context;
    }

    Screen screen;
    Renderer renderer;
    VtermView terminal;
    bool utf8;
    std::string sent;
};

// Rows and columns count from 0. In the bottom-right case the nine digits leave the cursor at row
// 3, column 9; the last digit fills that cell, the screen scrolls at once, the digits stand on row
// 2 and the cursor at the start of row 3. In the backspace case the column goes 2, 1, 0, 0, so the
// c replaces the a.
struct RuleCase {
    const char* name;
    std::vector<Op> ops;
    std::vector<std::string> rows;  // without trailing blanks; rows not given are blank
    int cursorRow;
    int cursorColumn;
};

// On a screen of 10 columns and 4 rows, cleared first.
const RuleCase ruleCases[] = {
    {"carriage return, a shorter text and clear to line end rewrite a status line",
     {w("abcdefgh"), w("\rxyz"), eol},
     {"xyz"},
     0,
     3},
    {"a line of exactly the screen's width and CR LF leave an empty row",
     {w("0123456789\r\nX")},
     {"0123456789", "", "X"},
     2,
     1},
    {"a glyph in the bottom-right cell scrolls at once",
     {w("A\r\n\r\n\r\n012345678"), w("9")},
     {"", "", "0123456789", ""},
     3,
     0},
    {"backspace stops in column 1 and never blanks a cell", {w("ab\b\b\bc")}, {"cb"}, 0, 1},
    {"tab, form feed and escape are glyphs", {w("\t\f\x1b")}, {"\t\f\x1b"}, 0, 3},
    {"the bell neither moves the cursor nor changes a cell", {w("ab\a")}, {"ab"}, 0, 2},
    {"line feed keeps the column", {w("ab\ncd")}, {"ab", "  cd"}, 1, 4},
    {"line feed on the bottom row scrolls",
     {w("1\r\n2\r\n3\r\n4\r\n5")},
     {"2", "3", "4", "5"},
     3,
     1},
    {"from the last column to the next row", {w("0123456789ab")}, {"0123456789", "ab"}, 1, 2},
    {"clear to line end keeps the left part and the cursor",
     {w("abcdef\b\b\b"), eol},
     {"abc"},
     0,
     3},
    {"clear screen blanks all and homes the cursor", {w("abc\r\ndef"), cls}, {}, 0, 0},
    {"carriage return does not change the row", {w("ab\r\ncd\r")}, {"ab", "cd"}, 1, 0},
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

class CharacterRules : public ::testing::TestWithParam<RuleCase> {};

// The model is compared with the table and the terminal with the model, so a rule broken in the
// model is told apart from a fault in the drawing.
TEST_P(CharacterRules, ModelAndTerminalShowTheSame) {
    const RuleCase& c = GetParam();
    Rig rig(10, 4);
    rig.apply(cls);
    for (const Op& op : c.ops) rig.apply(op);
    for (int r = 0; r < 4; ++r) {
        // Rows the case does not list must be blank, which catches text left behind by a scroll or
        // a clear.
        std::string expected = r < static_cast<int>(c.rows.size()) ? c.rows[r] : "";
        EXPECT_EQ(rig.trimmedRow(r), expected) << "row " << r;
    }
    EXPECT_EQ(rig.screen.cursorRow(), c.cursorRow);
    EXPECT_EQ(rig.screen.cursorColumn(), c.cursorColumn);
    rig.expectTerminalAgrees(c.name);
}

INSTANTIATE_TEST_SUITE_P(Screen, CharacterRules, ::testing::ValuesIn(ruleCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(Renderer, RingsTheBellWithoutMoving) {
    Rig rig(10, 4);
    rig.apply(cls);
    rig.apply(w("ab"));
    std::string before = rig.sent;
    rig.apply(w("\a"));
    // Cutting off what was sent earlier leaves the output of this one step: the bell byte alone,
    // with no cursor move around it.
    EXPECT_EQ(rig.sent.substr(before.size()), "\a");
}

TEST(Renderer, GlyphsOfControlBytesAreTheirCodePage437Pictures) {
    const struct {
        std::uint8_t byte;
        std::uint32_t codePoint;
    } glyphs[] = {{1, 0x263A},   {9, 0x25CB},   {12, 0x2640},  {27, 0x2190},  {127, 0x2302},
                  {128, 0x00C7}, {176, 0x2591}, {205, 0x2550}, {224, 0x03B1}, {254, 0x25A0}};
    // A new Rig for each byte puts its glyph in the top left cell. The mapping is also checked
    // backwards, from code point to byte.
    for (const auto& g : glyphs) {
        Rig rig(10, 4);
        rig.apply(cls);
        rig.apply(w(std::string(1, static_cast<char>(g.byte))));
        EXPECT_EQ(rig.terminal.codePoint(0, 0), g.codePoint) << int(g.byte);
        EXPECT_EQ(byteOfCodePoint(g.codePoint), g.byte);
    }
}

TEST(Renderer, WithoutUtf8EveryByteWithoutAnAsciiFormIsAQuestionMark) {
    Rig rig(10, 4, false);
    rig.apply(cls);
    // Six bytes fill columns 0 to 5: the letters at both ends stay, and the four between them turn
    // into question marks.
    rig.apply(w("a\x01\x1b\x7f\x80z"));
    EXPECT_EQ(rig.sent.find('\x01'), std::string::npos);
    rig.expectTerminalAgrees("ascii");
    EXPECT_EQ(rig.terminal.codePoint(0, 1), U'?');
    EXPECT_EQ(rig.terminal.codePoint(0, 5), U'z');
}

// The length of the listed control sequence at the start of `s`, 0 when
// `s` does not start with one.
std::size_t listedSequenceLength(std::string_view s) {
    // These are compared whole because the general form below does not accept them: it knows no
    // question mark and no final J, K, l or h.
    for (std::string_view mode : {"\x1b[?7l", "\x1b[?7h", "\x1b[?25h", "\x1b[2J", "\x1b[K"}) {
        if (s.starts_with(mode)) return mode.size();
    }
    if (!s.starts_with("\x1b[")) return 0;
    // For "\x1b[12;40H" the scan starts at 2, passes the digits and one semicolon, stops on the H
    // at 7 and returns 8.
    std::size_t i = 2;
    int semicolons = 0;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ';'))
        semicolons += s[i++] == ';';
    // A sequence cut off before its final letter counts as unlisted, and s[i] below is not read
    // past the end.
    if (i == s.size()) return 0;
    char final = s[i];
    // H takes a row and a column, so one semicolon at most. The four moves take a single number:
    // "\x1b[5C" passes and "\x1b[5;1C" does not.
    if (final == 'H' && semicolons <= 1) return i + 1;
    if (std::string_view("ABCD").find(final) != std::string_view::npos && semicolons == 0)
        return i + 1;
    return 0;
}

// Only the sequences of the renderer's list, and no other control byte.
void expectOnlyListedControls(const std::string& sent) {
    for (std::size_t i = 0; i < sent.size(); ++i) {
        // As unsigned values the bytes of UTF-8 glyphs are 0x80 and above and pass the test for
        // 0x20; as signed char they could be negative and fail it.
        auto b = static_cast<unsigned char>(sent[i]);
        if (b == 0x1b) {
            std::size_t length = listedSequenceLength(std::string_view(sent).substr(i));
            ASSERT_GT(length, 0u) << "unlisted sequence at " << i;
            // The loop adds the last 1 itself. The check above keeps a length of 0 from wrapping
            // here.
            i += length - 1;
        } else {
            ASSERT_TRUE(b >= 0x20 || b == '\r' || b == '\n' || b == '\b' || b == '\a')
                << "control byte " << int(b) << " at " << i;
            // 0x7f is above 0x20 and passed the check before, so it needs one of its own.
            ASSERT_NE(b, 0x7f);
        }
    }
}

// Random writes, clears and line ends on screens of several sizes: after each
// operation the terminal shows exactly what the model holds.
TEST(Renderer, TerminalFollowsTheModelThroughRandomOutput) {
    // The seed is fixed and the numbers are cut down with %, not with a distribution whose results
    // differ between libraries, so a failing step comes back on the next run.
    std::mt19937 random(20240601);
    const std::string frequent = "abcXYZ 0123456789\r\n\b\a\t\x1b\x01\xb0\xdb";
    // The narrow sizes press on the edges: with 1 column each glyph fills the last column, and
    // with 1 row each wrap scrolls.
    for (auto [columns, rows] : {std::pair{10, 4}, {1, 3}, {80, 25}, {3, 1}, {17, 6}}) {
        for (bool utf8 : {true, false}) {
            Rig rig(columns, rows, utf8);
            // About half the runs start without a clear, so the state right after the reset has to
            // agree as well.
            if (random() % 2 == 0) rig.apply(cls);
            for (int step = 0; step < 300; ++step) {
                // One step in 20 clears to the line end and about one in 160 clears the screen.
                // The rest write 0 to 11 bytes, so empty writes occur too.
                int pick = static_cast<int>(random() % 20);
                if (pick == 0) {
                    rig.apply(eol);
                } else if (pick == 1 && random() % 8 == 0) {
                    rig.apply(cls);
                } else {
                    std::string bytes;
                    int length = static_cast<int>(random() % 12);
                    for (int k = 0; k < length; ++k) {
                        // A quarter of the bytes can be any value; the others come from the
                        // frequent ones, so that line ends, backspaces and plain text turn up
                        // often.
                        bytes += random() % 4 == 0 ? static_cast<char>(random() % 256)
                                                   : frequent[random() % frequent.size()];
                    }
                    rig.apply(w(bytes));
                }
                rig.expectTerminalAgrees("size " + std::to_string(columns) + "x" +
                                         std::to_string(rows) + " step " + std::to_string(step));
                // Without this check each later step would report the same disagreement again.
                if (::testing::Test::HasFatalFailure()) return;
            }
            expectOnlyListedControls(rig.sent);
        }
    }
}

// These 74 characters leave six cells of an 80-column row free, so writing them never wraps.
const std::string statusLine =
    "Latest event daynum 2400.2500 game   3,  Earliest Event 2301.5000 game   1";

TEST(Renderer, RewritingAnUnchangedStatusLineSendsNothing) {
    Rig rig(80, 25);
    rig.apply(cls);
    rig.apply(w("\r" + statusLine));
    rig.apply(eol);
    std::size_t before = rig.sent.size();
    rig.apply(w("\r" + statusLine));
    rig.apply(eol);
    // Not even a cursor move may be sent: both times the cursor ends in column 74.
    EXPECT_EQ(rig.sent.size(), before);
    rig.expectTerminalAgrees("unchanged status line");
}

TEST(Renderer, AStatusLineWithOneNewDigitSendsLittleMoreThanTheDigit) {
    Rig rig(80, 25);
    rig.apply(cls);
    rig.apply(w("\r" + statusLine));
    rig.apply(eol);
    // The write goes back to column 27 for the digit and ends in column 74 again. As an example,
    // "\x1b[47D", the digit and "\x1b[46C" make 11 bytes.
    std::size_t before = rig.sent.size();
    std::string changed = statusLine;
    changed[27] = '7';  // 2400.2570
    rig.apply(w("\r" + changed));
    rig.apply(eol);
    // The digit and two cursor moves of a few bytes each.
    EXPECT_LE(rig.sent.size() - before, 12u);
    rig.expectTerminalAgrees("one digit");
}

TEST(Renderer, AShorterStatusLineIsClearedToTheEnd) {
    Rig rig(80, 25);
    rig.apply(cls);
    rig.apply(w("\r" + statusLine));
    rig.apply(eol);
    rig.apply(w("\rUpdating game #7"));
    // The new text covers 16 columns. Without this clear the rest of the old line would stay, and
    // the row would begin "Updating game #7num 2400.2500".
    rig.apply(eol);
    EXPECT_EQ(rig.trimmedRow(0), "Updating game #7");
    rig.expectTerminalAgrees("shorter line");
}

}  // namespace
}  // namespace chronofix
