#include "console/cp437.h"

#include <array>

namespace chronofix {

namespace {

// The glyphs of the bytes 0 to 31 and 127; 32 to 126 are ASCII.
constexpr std::array<std::uint16_t, 32> lowGlyphs = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  //
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  //
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr std::uint16_t houseGlyph = 0x2302;

// The glyphs of the bytes 128 to 255: accented letters, box drawing, symbols.
constexpr std::array<std::uint16_t, 128> highGlyphs = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

struct Composition {
    char base;  // the capital letter; the small one is 32 above, as is its letter
    std::uint16_t mark;
    std::uint16_t composed;
};

constexpr std::uint16_t grave = 0x0300;
constexpr std::uint16_t acute = 0x0301;
constexpr std::uint16_t circumflex = 0x0302;
constexpr std::uint16_t tilde = 0x0303;
constexpr std::uint16_t diaeresis = 0x0308;
constexpr std::uint16_t ring = 0x030A;
constexpr std::uint16_t cedilla = 0x0327;

// The accented Latin letters: every accented letter of code page 437 is
// among them, and the byte table below decides which ones the PC has.
constexpr std::array<Composition, 26> compositions = {{
    {'A', grave, 0xC0},      {'A', acute, 0xC1},      {'A', circumflex, 0xC2},
    {'A', tilde, 0xC3},      {'A', diaeresis, 0xC4},  {'A', ring, 0xC5},
    {'C', cedilla, 0xC7},    {'E', grave, 0xC8},      {'E', acute, 0xC9},
    {'E', circumflex, 0xCA}, {'E', diaeresis, 0xCB},  {'I', grave, 0xCC},
    {'I', acute, 0xCD},      {'I', circumflex, 0xCE}, {'I', diaeresis, 0xCF},
    {'N', tilde, 0xD1},      {'O', grave, 0xD2},      {'O', acute, 0xD3},
    {'O', circumflex, 0xD4}, {'O', tilde, 0xD5},      {'O', diaeresis, 0xD6},
    {'U', grave, 0xD9},      {'U', acute, 0xDA},      {'U', circumflex, 0xDB},
    {'U', diaeresis, 0xDC},  {'Y', acute, 0xDD},
}};
constexpr std::uint16_t smallYWithDiaeresis = 0xFF;  // its capital is no Latin-1 letter
constexpr std::uint32_t smallLetterOffset = 32;

}  // namespace

std::uint32_t glyphCodePoint(std::uint8_t byte) {
    if (byte < 32) return lowGlyphs[byte];
    if (byte < 127) return byte;
    if (byte == 127) return houseGlyph;
    return highGlyphs[byte - 128];
}

int byteOfCodePoint(std::uint32_t codePoint) {
    if (codePoint >= 32 && codePoint < 127) return static_cast<int>(codePoint);
    // Byte 0 shares the space's glyph; a typed space is the space.
    for (int b = 1; b < 256; ++b) {
        if (b >= 32 && b < 127) continue;
        if (glyphCodePoint(static_cast<std::uint8_t>(b)) == codePoint) return b;
    }
    return -1;
}

bool isCombiningMark(std::uint32_t c) {
    return (c >= 0x0300 && c <= 0x036F) ||  // the diacritical marks
           (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) ||  // marks for symbols
           (c >= 0xFE00 && c <= 0xFE0F) ||  // variation selectors
           (c >= 0xFE20 && c <= 0xFE2F);
}

std::uint32_t composedCodePoint(std::uint32_t base, std::uint32_t mark) {
    if (base == 'y' && mark == diaeresis) return smallYWithDiaeresis;
    for (const Composition& k : compositions) {
        if (k.mark != mark) continue;
        auto capital = static_cast<std::uint32_t>(k.base);
        if (base == capital) return k.composed;
        if (base == capital + smallLetterOffset) return k.composed + smallLetterOffset;
    }
    return 0;
}

}  // namespace chronofix
