// The PC's character set, code page 437: every byte has a glyph, also the
// control codes (1 is a smiling face, 27 a left arrow, 127 a house).
#pragma once

#include <cstdint>

namespace chronofix {

// The Unicode code point of the byte's glyph (0 shows as a space).
std::uint32_t glyphCodePoint(std::uint8_t byte);
// The byte whose glyph is `codePoint`, or -1 when code page 437 has none.
int byteOfCodePoint(std::uint32_t codePoint);

// True for a mark that a terminal sends after the character it belongs to
// (an accent, a variation selector), not a character of its own.
bool isCombiningMark(std::uint32_t codePoint);
// The precomposed letter that `base` with the one combining `mark` makes, as
// code page 437 has such letters (e with an acute is é); 0 when there is none.
std::uint32_t composedCodePoint(std::uint32_t base, std::uint32_t mark);

}  // namespace chronofix
