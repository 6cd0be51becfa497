// The key decoder on byte strings as terminals send them.
#include <gtest/gtest.h>

#include <string>

#include "console/keys.h"

namespace chronofix {
namespace {

struct KeyCase {
    std::string bytes;
    bool force;
    KeyKind kind;
    int code;
    int length;
};

const KeyKind chr = KeyKind::character;
const KeyKind ext = KeyKind::extended;
const KeyKind unk = KeyKind::unknown;
const KeyKind more = KeyKind::needMore;
const KeyKind none = KeyKind::nothing;
const int standIn = standInCharacter;

const KeyCase keyCases[] = {
    // Ordinary keys, Enter, both Backspace bytes, Ctrl with a letter.
    {"a", false, chr, 'a', 1},
    {"ab", false, chr, 'a', 1},
    {"\r", false, chr, 13, 1},
    {"\x7f", false, chr, 8, 1},
    {"\b", false, chr, 8, 1},
    {"\x06", false, chr, 6, 1},
    {"\x1a", false, chr, 26, 1},
    {"\t", false, chr, 9, 1},
    {std::string(1, '\0'), false, ext, 3, 1},
    {"\x03", false, KeyKind::ctrlBreak, 0, 1},
    // Enter in every form a terminal, a script or telnet sends it.
    {"\n", false, chr, 13, 1},
    {"\r\n", false, chr, 13, 2},
    {std::string("\r\0", 2), false, chr, 13, 2},
    {"\r\r", false, chr, 13, 1},
    {"\n\n", false, chr, 13, 1},
    {"\n\r", false, chr, 13, 1},
    // Esc: alone only once no more bytes are coming; before a byte that
    // starts no sequence it is the Esc key and that byte is a key of its own.
    {"\x1b", false, more, 0, 0},
    {"\x1b", true, chr, 27, 1},
    {"\x1b\x1b", false, chr, 27, 1},
    {"\x1b\x06", false, chr, 27, 1},
    {"\x1b\x7f", false, chr, 27, 1},
    {"\x1b"
     "5",
     false, chr, 27, 1},
    {"\x1bx", false, chr, 27, 1},
    {"\x1bY", false, chr, 27, 1},
    {"\x1b\r", false, chr, 27, 1},
    // Cursor keys of xterm (normal and application mode) and the VT220.
    {"\x1b[A", false, ext, 72, 3},
    {"\x1b[B", false, ext, 80, 3},
    {"\x1b[C", false, ext, 77, 3},
    {"\x1b[D", false, ext, 75, 3},
    {"\x1bOA", false, ext, 72, 3},
    {"\x1bOD", false, ext, 75, 3},
    {"\x1b[Axyz", false, ext, 72, 3},
    {"\x1b[1;5C", false, ext, 77, 6},
    {"\x1b[1;2A", false, ext, 72, 6},
    {"\x1b[1;3D", false, ext, 75, 6},
    // Home and End in all their forms; the editing keys.
    {"\x1b[H", false, ext, 71, 3},
    {"\x1bOH", false, ext, 71, 3},
    {"\x1b[1~", false, ext, 71, 4},
    {"\x1b[7~", false, ext, 71, 4},
    {"\x1b[F", false, ext, 79, 3},
    {"\x1bOF", false, ext, 79, 3},
    {"\x1b[4~", false, ext, 79, 4},
    {"\x1b[8~", false, ext, 79, 4},
    {"\x1b[2~", false, ext, 82, 4},
    {"\x1b[3~", false, ext, 83, 4},
    {"\x1b[3;5~", false, ext, 83, 6},
    {"\x1b[5~", false, ext, 73, 4},
    {"\x1b[6~", false, ext, 81, 4},
    // Function keys: SS3, CSI with a modifier, CSI n ~, the Linux console.
    {"\x1bOP", false, ext, 59, 3},
    {"\x1bOR", false, ext, 61, 3},
    {"\x1b[R", false, ext, 61, 3},
    {"\x1bOS", false, ext, 62, 3},
    {"\x1b[1;2P", false, ext, 59, 6},
    {"\x1b[11~", false, ext, 59, 5},
    {"\x1b[15~", false, ext, 63, 5},
    {"\x1b[17~", false, ext, 64, 5},
    {"\x1b[21~", false, ext, 68, 5},
    {"\x1b[21;5~", false, ext, 68, 7},
    {"\x1b[23~", false, ext, 133, 5},
    {"\x1b[24~", false, ext, 134, 5},
    {"\x1b[[A", false, ext, 59, 4},
    {"\x1b[[E", false, ext, 63, 4},
    {"\x1b[Z", false, ext, 15, 3},
    // The keypad in application mode gives its characters and Enter.
    {"\x1bOM", false, chr, 13, 3},
    {"\x1bOp", false, chr, '0', 3},
    {"\x1bOy", false, chr, '9', 3},
    {"\x1bOn", false, chr, '.', 3},
    {"\x1bOm", false, chr, '-', 3},
    {"\x1bOX", false, chr, '=', 3},
    // Sequences still arriving.
    {"\x1b[", false, more, 0, 0},
    {"\x1b[1;5", false, more, 0, 0},
    {"\x1bO", false, more, 0, 0},
    {"\x1b[[", false, more, 0, 0},
    {"\x1b]11;rgb:0000/00", false, more, 0, 0},
    {"\x1bP1$r0", false, more, 0, 0},
    {"\x1b]0;title\x1b", false, more, 0, 0},
    {"\x1b[M !", false, more, 0, 0},
    // Unknown keys are taken whole and are one key of their own.
    {"\x1b[99~", false, unk, 0, 5},
    {"\x1b[E", false, unk, 0, 3},
    {"\x1bOj", false, chr, '*', 3},
    {"\x1bOa", false, unk, 0, 3},
    {"\x1b[27;5;13~", false, unk, 0, 10},
    {"\x1b[[x", false, unk, 0, 4},
    // A sequence never finished, or cut by a byte that cannot stand in it,
    // is taken apart: the Esc key, then the rest as keys.
    {"\x1b[1;5", true, chr, 27, 1},
    {"\x1b[", true, chr, 27, 1},
    {"\x1bO", true, chr, 27, 1},
    {"\x1b[[", true, chr, 27, 1},
    {"\x1b[1\x03", false, chr, 27, 1},
    {"\x1b[12\r", false, chr, 27, 1},
    {"\x1b]12\r", false, chr, 27, 1},
    {"\x1b]12\x03", false, chr, 27, 1},
    {"\x1b]12\x1b[A", false, chr, 27, 1},
    {"\x1b]11;rgb:0000/00", true, chr, 27, 1},
    {"\x1b[M !", true, chr, 27, 1},
    // The terminal's reports are no keys.
    {"\x1b[12;40R", false, none, 0, 8},
    {"\x1b[1;2R", false, none, 0, 6},
    {"\x1b[?12;40R", false, none, 0, 9},
    {"\x1b[?1;2c", false, none, 0, 7},
    {"\x1b[>0;276;0c", false, none, 0, 11},
    {"\x1b[0n", false, none, 0, 4},
    {"\x1b[8;25;80t", false, none, 0, 10},
    {"\x1b[?2004;1$y", false, none, 0, 11},
    {"\x1b[1 q", false, none, 0, 5},
    {"\x1b[I", false, none, 0, 3},
    {"\x1b[O", false, none, 0, 3},
    {"\x1b[200~hello", false, none, 0, 6},
    {"\x1b[201~", false, none, 0, 6},
    // Mouse reports: X10 (three bytes after CSI M, also ones that look like
    // keys), its UTF-8 form, SGR and urxvt.
    {"\x1b[M !!18", false, none, 0, 6},
    {"\x1b[M\x1b\r\x03", false, none, 0, 6},
    {"\x1b[M \xc3\xa0!", false, none, 0, 7},
    {"\x1b[<0;12;5M", false, none, 0, 10},
    {"\x1b[<0;12;5m", false, none, 0, 10},
    {"\x1b[32;12;5M", false, none, 0, 10},
    // Control strings, to ST or BEL, whatever they hold.
    {"\x1b]11;rgb:0000/0000/0000\x1b\\12", false, none, 0, 25},
    {"\x1b]11;rgb:0000/0000/0000\x07", false, none, 0, 24},
    {"\x1bP1$r0m\x1b\\", false, none, 0, 9},
    {"\x1b_x\x1b\\", false, none, 0, 5},
    {"\x1b^private\x07", false, none, 0, 10},
    {"\x1bXstring\x1b\\", false, none, 0, 10},
    {"\x1b]2;t\xc3\xaftle\x07", false, none, 0, 11},
    {"\x1b]2;t\xc2\x9c", false, none, 0, 7},
    // Eight-bit controls sent as UTF-8.
    {"\xc2\x9b"
     "A",
     false, ext, 72, 3},
    {"\xc2\x9d"
     "0;x\x07",
     false, none, 0, 6},
    {"\xc2\x85", false, chr, standIn, 2},
    // UTF-8: characters with a code page 437 byte.
    {"\xc3\xa9", false, chr, 0x82, 2},
    {"\xc3\x87"
     "x",
     false, chr, 0x80, 2},
    {"\xe2\x96\x91", false, chr, 0xB0, 3},
    {"\xc2\xa0", false, chr, 0xFF, 2},
    {"\xc3", false, more, 0, 0},
    {"\xe2\x96", false, more, 0, 0},
    // Typed characters with no PC form, and broken UTF-8: the stand-in.
    {"\xe2\x96", true, chr, standIn, 2},
    {"\xe2\x82\xac", false, chr, standIn, 3},
    {"\xf0\x9f\x98\x80", false, chr, standIn, 4},
    {"\x80", false, chr, standIn, 1},
    {"\xc3"
     "x",
     false, chr, standIn, 1},
    {"\xc0\xaf", false, chr, standIn, 1},
    {"\xed\xa0\x80", false, chr, standIn, 3},
    {"\xff", false, chr, standIn, 1},
    // Glyphs that the PC shows at a control code, pasted as text, are no
    // keys: ♪ (13), ◘ (8), ← (27), ☺ (1), ‼ (19), ♦ (4), ♠ (6), ⌂ (127).
    {"\xe2\x99\xaa", false, chr, standIn, 3},
    {"\xe2\x97\x98", false, chr, standIn, 3},
    {"\xe2\x86\x90", false, chr, standIn, 3},
    {"\xe2\x98\xba", false, chr, standIn, 3},
    {"\xe2\x80\xbc", false, chr, standIn, 3},
    {"\xe2\x99\xa6", false, chr, standIn, 3},
    {"\xe2\x99\xa0", false, chr, standIn, 3},
    {"\xe2\x8c\x82", false, chr, standIn, 3},
    // Combining marks: a precomposed letter where the PC has one, else the
    // stand-in for the whole character; a mark on nothing is the stand-in.
    {"e\xcc\x81"
     "5",
     false, chr, 0x82, 3},
    {"E\xcc\x81", false, chr, 0x90, 3},
    {"n\xcc\x83", false, chr, 0xA4, 3},
    {"y\xcc\x88", false, chr, 0x98, 3},
    {"c\xcc\xa7", false, chr, 0x87, 3},
    {"a\xcc\x8a", false, chr, 0x86, 3},
    {"o\xcc\x83", false, chr, standIn, 3},
    {"x\xcc\x81", false, chr, standIn, 3},
    {"e\xcc\x81\xcc\x81", false, chr, standIn, 5},
    {"\xe2\x99\xaa\xef\xb8\x8f", false, chr, standIn, 6},
    {"\xcc\x81", false, chr, standIn, 2},
    {"e\xcc", false, more, 0, 0},
    {"e\xcc", true, chr, 'e', 1},
    {"e", false, chr, 'e', 1},
};

void PrintTo(const KeyCase& c, std::ostream* os) {
    for (char b : c.bytes) *os << "\\x" << std::hex << (static_cast<int>(b) & 0xFF) << std::dec;
    *os << (c.force ? " forced" : "");
}

class KeyDecoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyDecoding, GivesThePcKey) {
    const KeyCase& c = GetParam();
    DecodedKey key = decodeKey(c.bytes, true, c.force);
    EXPECT_EQ(key.kind, c.kind);
    if (c.kind != more) {
        EXPECT_EQ(key.code, c.code);
        EXPECT_EQ(key.length, c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, KeyDecoding, ::testing::ValuesIn(keyCases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// In a locale that is not UTF-8 the bytes are Latin-1, and the eight-bit
// controls introduce sequences.
const KeyCase latin1Cases[] = {
    {"\xe9", false, chr, 0x82, 1},
    {"\xc7", false, chr, 0x80, 1},
    {"\xfc", false, chr, 0x81, 1},
    {"\xa0", false, chr, 0xFF, 1},
    {"\xa4", false, chr, standIn, 1},
    {"\xc3\xa9", false, chr, standIn, 1},
    {"a", false, chr, 'a', 1},
    {"\x9b"
     "A",
     false, ext, 72, 2},
    {"\x9b"
     "1;5C",
     false, ext, 77, 5},
    {"\x8fP", false, ext, 59, 2},
    {"\x9b", false, more, 0, 0},
    {"\x9b", true, chr, standIn, 1},
    {"\x9b"
     "200~",
     false, none, 0, 5},
    {"\x9d"
     "11;rgb:0/0/0\x9c",
     false, none, 0, 14},
    {"\x90"
     "1$r0m\x1b\\",
     false, none, 0, 8},
    {"\x9f"
     "x\x07",
     false, none, 0, 3},
    {"\x85", false, chr, standIn, 1},
    {"\x1b[A", false, ext, 72, 3},
};

class Latin1KeyDecoding : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Latin1KeyDecoding, GivesThePcKey) {
    const KeyCase& c = GetParam();
    DecodedKey key = decodeKey(c.bytes, false, c.force);
    EXPECT_EQ(key.kind, c.kind);
    if (c.kind != more) {
        EXPECT_EQ(key.code, c.code);
        EXPECT_EQ(key.length, c.length);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, Latin1KeyDecoding, ::testing::ValuesIn(latin1Cases),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// However a sequence is cut across reads, it decodes the same once whole;
// and the wait for its rest is the long one, for a lone Esc the short one.
TEST(KeyDecoding, EveryPrefixOfASequenceAsksForMoreOfIt) {
    for (std::string s :
         {"\x1b[1;5C", "\x1b[24~", "\x1bOP", "\x1b[[B", "\xe2\x96\x91",
          "\x1b]11;rgb:0000/0000/0000\x1b\\", "\x1bP1$r0m\x1b\\", "\x1b[M !!", "\x1b[<0;12;5M"}) {
        DecodedKey whole = decodeKey(s, true, false);
        EXPECT_NE(whole.kind, KeyKind::needMore) << s.substr(1);
        EXPECT_EQ(whole.length, static_cast<int>(s.size())) << s.substr(1);
        for (std::size_t n = 1; n < s.size(); ++n) {
            DecodedKey part = decodeKey(s.substr(0, n), true, false);
            EXPECT_EQ(part.kind, KeyKind::needMore) << n << " bytes of " << s.substr(1);
            EXPECT_EQ(part.begun, n > 1 || s[0] != '\x1b') << n << " bytes of " << s.substr(1);
        }
    }
}

// The keys of a whole byte string, decoded as the keyboard does once no more
// bytes come: each key as its code, an extended key as 0 and its scan code,
// an unknown one as "0?", and nothing at all for what is no key.
std::string keysOf(std::string_view bytes, bool utf8 = true) {
    std::string keys;
    while (!bytes.empty()) {
        DecodedKey key = decodeKey(bytes, utf8, true);
        if (key.kind == KeyKind::character) keys += std::to_string(key.code) + " ";
        if (key.kind == KeyKind::extended) keys += "0 " + std::to_string(key.code) + " ";
        if (key.kind == KeyKind::unknown) keys += "0? ";
        if (key.kind == KeyKind::ctrlBreak) keys += "break ";
        bytes.remove_prefix(static_cast<std::size_t>(key.length));
    }
    return keys;
}

TEST(KeyDecoding, KeysTypedAheadOrPastedAreEachTheirOwn) {
    const struct {
        const char* name;
        std::string bytes;
        std::string keys;
    } cases[] = {
        {"Esc between digits",
         "123\x1b"
         "5\r",
         "49 50 51 27 53 13 "},
        {"Esc before a letter", "\x1by", "27 121 "},
        {"two Esc", "\x1b\x1b", "27 27 "},
        {"Esc before an arrow", "\x1b\x1b[D", "27 0 75 "},
        {"a mouse click between digits", "1\x1b[M !!8\r", "49 56 13 "},
        {"an OSC reply after digits", "12\x1b]11;rgb:0000/0000/0000\x1b\\\r", "49 50 13 "},
        {"a DCS reply after digits", "12\x1bP1$r0m\x1b\\\r", "49 50 13 "},
        {"an APC string after digits", "12\x1b_x\x1b\\\r", "49 50 13 "},
        {"a bracketed y", "\x1b[200~y\x1b[201~", "121 "},
        {"a pasted note with a glyph at 13", "18\xe2\x99\xaay", "49 56 254 121 "},
        {"a euro sign",
         "12\xe2\x82\xac"
         "5",
         "49 50 254 53 "},
        {"e and a combining acute",
         "12e\xcc\x81"
         "5",
         "49 50 130 53 "},
        {"focus in and out around a key", "\x1b[I\x1b[Oy", "121 "},
        {"a position report before Enter", "5\x1b[24;1R\r", "53 13 "},
        {"CR LF, then y", "3\r\ny", "51 13 121 "},
        {"CR NUL, then y", std::string("3\r\0y", 4), "51 13 121 "},
        {"LF, then y", "3\ny", "51 13 121 "},
        {"an arrow after digits", "12\x1b[D", "49 50 0 75 "},
        {"an unfinished sequence taken apart", "\x1b[1;", "27 91 49 59 "},
        {"Ctrl-C in an unfinished string", "\x1b]1\x03", "27 93 49 break "},
    };
    for (const auto& c : cases) EXPECT_EQ(keysOf(c.bytes), c.keys) << c.name;
}

TEST(KeyDecoding, Latin1BytesOfANonUtf8LocaleAreTheirPcCharacters) {
    EXPECT_EQ(keysOf("12\xe9"
                     "5"),
              "49 50 254 53 ");  // broken UTF-8 in a UTF-8 locale
    EXPECT_EQ(keysOf("12\xe9"
                     "5",
                     false),
              "49 50 130 53 ");
    EXPECT_EQ(keysOf("12\xa4"
                     "5",
                     false),
              "49 50 254 53 ");
}

}  // namespace
}  // namespace chronofix
