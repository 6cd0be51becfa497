// The key decoder: from the bytes a terminal sent so far to the PC key they
// stand for. A pure function, so it can be tried on byte strings.
#pragma once

#include <cstdint>
#include <string_view>

namespace chronofix {

enum class KeyKind : std::uint8_t {
    needMore,   // the bytes may be the start of a longer sequence or character
    character,  // a key with a character code: `code`
    extended,   // character 0 with the PC scan code `code`
    unknown,    // a key the console does not know: character 0 alone
    ctrlBreak,  // Ctrl-C, which plays the part of Ctrl-Break
    nothing,    // bytes that stand for no key: a terminal's report or string
};

// What a typed character that the PC cannot show enters the line as: the
// PC's small block (254, shown as ■). It is no digit, sign, point or
// exponent letter, so a number with such a character in it fails as any
// other text does; and unlike '?' it cannot be mistaken for a typed key.
constexpr std::uint8_t standInCharacter = 254;

struct DecodedKey {
    KeyKind kind = KeyKind::needMore;
    std::uint8_t code = 0;
    int length = 0;  // bytes taken
    // With needMore: a sequence or a character has begun, so its rest is
    // worth a long wait; false for a lone Esc, which may well be the Esc key.
    bool begun = false;
};

// Decodes the first key of `bytes` (not empty). `utf8`: the terminal sends
// UTF-8; otherwise it sends Latin-1 (ISO 8859-1) with eight-bit controls.
// `force`: no more bytes are coming soon, so a prefix is decided as it
// stands: a lone Esc is the Esc key, a sequence cut short is taken apart.
DecodedKey decodeKey(std::string_view bytes, bool utf8, bool force);

}  // namespace chronofix
