// The controlling terminal: the only code that opens /dev/tty, reads its keys,
// writes to it and changes its settings. Every call passes the fault seam with
// the path "/dev/tty": the open as Call::openRead, the settings and the size
// as Call::status, reads and writes as Call::read and Call::write. Each
// function reports the errno and the call of a failure.
#pragma once

#include <termios.h>

#include <cstddef>
#include <string>

#include "platform/errors.h"

namespace chronofix::platform {

constexpr const char* terminalPath = "/dev/tty";

// Opens the controlling terminal for reading and writing (not inherited by
// programs the run would start).
SystemError openTerminal(int& fd);
// Columns and rows as the terminal reports them; 0 when it reports none.
SystemError terminalSize(int fd, int& columns, int& rows);
SystemError terminalSettings(int fd, termios& settings);
// Applied at once, keeping the keys typed ahead.
SystemError applyTerminalSettings(int fd, const termios& settings);
// The settings of the run: keys one at a time without echo, no signal keys
// (Ctrl-C, Ctrl-Z and Ctrl-\ arrive as bytes), no flow control (Ctrl-S and
// Ctrl-Q too), no mapping of CR and LF on input, and output passed on as it is.
termios rawSettings(const termios& from);

// Waits at most `waitMs` milliseconds (negative: as long as it takes) for
// input and appends what has arrived to `into`. Nothing came is no failure;
// a terminal that has gone (hung up) fails as EIO.
SystemError readTerminal(int fd, std::string& into, int waitMs);
// Writes the bytes, in one call when the terminal takes them. A terminal that
// takes no more (a frozen link, output held) is waited for, but the wait ends
// early when a key arrives: `written` then tells how far it got, and
// `keyWaiting` is set, so that the caller may read the key (a Ctrl-C to end
// a run that can show nothing more). The terminal is open without waiting,
// so that the reset string of a signal handler never waits either.
SystemError writeTerminal(int fd, const char* bytes, std::size_t length, std::size_t& written,
                          bool& keyWaiting);

// One line on the process's standard error (the console cannot be used).
void writeStandardError(const char* bytes, std::size_t length);

}  // namespace chronofix::platform
