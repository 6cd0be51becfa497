// Reading values from a text file open for reading. A read statement is one
// item read, then skipLine, then ioCheck.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/real6.h"
#include "runtime/textfile.h"

namespace chronofix {

constexpr std::uint8_t endMark = 26;  // Ctrl-Z: the end of the data

std::uint8_t readChar(TextFile& file);
std::string readString(TextFile& file, int maxLength);
std::int32_t readInteger(TextFile& file);
WideReal readReal(TextFile& file);
void skipLine(TextFile& file);
bool atEndOfFile(TextFile& file);

// The last number token readInteger or readReal took from `file`, as far as
// it was kept (TextFile::lastToken); empty when the data ended first.
std::string_view lastTokenOf(const TextFile& file);

}  // namespace chronofix
