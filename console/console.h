// The console: the PC text screen and keyboard behind standard input and
// output, kept as a model of cells and cursor and shown on the real terminal.
#pragma once

#include <cstdint>

#include "runtime/textfile.h"

namespace chronofix {

// Sets up the console state and binds standard input and output to it.
void consoleStart();
void clearScreen();
void clearToLineEnd();
// The standard output's transfer and flush; always 0.
int consoleWrite(TextFile& file);
// The standard input's transfer: one edited line ended by CR LF; always 0.
int editLine(TextFile& file);
bool keyWaiting();
std::uint8_t nextKey();
std::uint8_t upperAscii(std::uint8_t c);
// Acts on a pending Ctrl-Break: writes ^C and a line end and ends the run as a
// user break (255).
void breakCheck();

}  // namespace chronofix
