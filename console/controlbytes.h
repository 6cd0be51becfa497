// The control bytes that the screen acts on and the line editor takes as
// keys, by the names the PC gives them.
#pragma once

#include <cstdint>

namespace chronofix::controlbytes {

constexpr std::uint8_t ctrlA = 1;
constexpr std::uint8_t ctrlC = 3;
constexpr std::uint8_t ctrlD = 4;
constexpr std::uint8_t ctrlF = 6;
constexpr std::uint8_t bell = 7;
constexpr std::uint8_t backspace = 8;
constexpr std::uint8_t lineFeed = 10;
constexpr std::uint8_t carriageReturn = 13;
constexpr std::uint8_t ctrlS = 19;
constexpr std::uint8_t escape = 27;
constexpr std::uint8_t firstPrintable = 32;
constexpr std::uint8_t deleteKey = 127;  // what a terminal's Backspace key sends

}  // namespace chronofix::controlbytes
