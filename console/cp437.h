// The PC's character set, code page 437: every byte has a glyph, also the
// control codes (1 is a smiling face, 27 a left arrow, 127 a house).
#pragma once

#include <cstdint>

namespace chronofix {

// The Unicode code point of the byte's glyph (0 shows as a space).
std::uint32_t glyphCodePoint(std::uint8_t byte);
// The byte whose glyph is `codePoint`, or -1 when code page 437 has none.
int byteOfCodePoint(std::uint32_t codePoint);

}  // namespace chronofix
