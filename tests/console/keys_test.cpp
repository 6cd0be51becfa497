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
const KeyKind ign = KeyKind::ignored;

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
    // Esc: alone only once no more bytes are coming.
    {"\x1b", false, more, 0, 0},
    {"\x1b", true, chr, 27, 1},
    {"\x1b\x1b", false, chr, 27, 1},
    {"\x1b\x06", false, chr, 27, 1},
    {"\x1b\x7f", false, chr, 27, 1},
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
    // Alt with a letter.
    {"\x1bx", false, ext, 45, 2},
    {"\x1bY", false, ext, 21, 2},
    // Sequences still arriving.
    {"\x1b[", false, more, 0, 0},
    {"\x1b[1;5", false, more, 0, 0},
    {"\x1bO", false, more, 0, 0},
    {"\x1b[[", false, more, 0, 0},
    // Unknown sequences are taken whole and mean nothing.
    {"\x1b[99~", false, unk, 0, 5},
    {"\x1b[?1;2c", false, unk, 0, 7},
    {"\x1b[1 q", false, unk, 0, 5},
    {"\x1b[200~hello", false, unk, 0, 6},
    {"\x1b[E", false, unk, 0, 3},
    {"\x1bOj", false, unk, 0, 3},
    {"\x1b[1;5", true, unk, 0, 5},
    {"\x1b[", true, unk, 0, 2},
    {"\x1b"
     "5",
     false, unk, 0, 2},
    // A byte that cannot be part of a sequence ends it; it comes next.
    {"\x1b[1\x03", false, unk, 0, 3},
    // UTF-8: a character with a code page 437 byte, one without, broken ones.
    {"\xc3\xa9", false, chr, 0x82, 2},
    {"\xc3\x87"
     "x",
     false, chr, 0x80, 2},
    {"\xe2\x96\x91", false, chr, 0xB0, 3},
    {"\xe2\x8c\x82", false, chr, 127, 3},
    {"\xc3", false, more, 0, 0},
    {"\xe2\x96", false, more, 0, 0},
    {"\xe2\x96", true, ign, 0, 2},
    {"\xe2\x82\xac", false, ign, 0, 3},
    {"\xf0\x9f\x98\x80", false, ign, 0, 4},
    {"\x80", false, ign, 0, 1},
    {"\xc3"
     "x",
     false, ign, 0, 1},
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

TEST(KeyDecoding, WithoutUtf8BytesAbove127AreIgnored) {
    DecodedKey key = decodeKey("\xc3\xa9", false, false);
    EXPECT_EQ(key.kind, KeyKind::ignored);
    EXPECT_EQ(key.length, 1);
}

// However a sequence is cut across reads, it decodes the same once whole.
TEST(KeyDecoding, EveryPrefixOfAKnownSequenceAsksForMore) {
    for (std::string s : {"\x1b[1;5C", "\x1b[24~", "\x1bOP", "\x1b[[B", "\xe2\x96\x91"}) {
        for (std::size_t n = 1; n < s.size(); ++n) {
            EXPECT_EQ(decodeKey(s.substr(0, n), true, false).kind, KeyKind::needMore)
                << n << " bytes of " << s.substr(1);
        }
    }
}

}  // namespace
}  // namespace chronofix
