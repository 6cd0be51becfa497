// The key decoder: from the bytes a terminal sent so far to the PC key they
// stand for. A pure function, so it can be tried on byte strings.
#pragma once

#include <cstdint>
#include <string_view>

namespace chronofix {

enum class KeyKind : std::uint8_t {
    needMore,   // the bytes may be the start of a longer sequence
    character,  // a key with a character code: `code`
    extended,   // character 0 with the PC scan code `code`
    unknown,    // a sequence the console does not know: character 0 alone
    ctrlBreak,  // Ctrl-C, which plays the part of Ctrl-Break
    ignored,    // bytes that stand for no key (a character outside code page 437)
};

struct DecodedKey {
    KeyKind kind = KeyKind::needMore;
    std::uint8_t code = 0;
    int length = 0;  // bytes taken
};

// Decodes the first key of `bytes` (not empty). `utf8`: the terminal sends
// UTF-8. `force`: no more bytes are coming soon, so a prefix is decided as it
// stands (a lone Esc is the Esc key).
DecodedKey decodeKey(std::string_view bytes, bool utf8, bool force);

}  // namespace chronofix
