// The text forms in which numbers are written: the file form of a daynum, the
// console form, and integers right-justified in a width.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/real6.h"
#include "runtime/textfile.h"

namespace chronofix {

// d >= 0: fixed notation with d decimals; d < 0: scientific with -d digits.
std::string realText(WideReal x, int d);
std::string integerText(std::int32_t n);
std::string integerToShortText(std::int32_t n, int width, int maxLength);

// Item writes of a write statement (see textfile.h).
void writeReal(TextFile& file, WideReal x, int width, int decimals);
void writeInteger(TextFile& file, std::int32_t n, int width);

// The two real forms the program writes.
constexpr int fileFormWidth = 23;    // with decimals -1: " 2.40050000000000E+0003"
constexpr int consoleFormWidth = 5;  // with consoleFormDecimals: "2400.5000"
constexpr int consoleFormDecimals = 4;

}  // namespace chronofix
