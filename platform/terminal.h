// The terminal of the run, /dev/tty, and the signals about it.
#pragma once

#include <cstddef>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"

namespace chronofix::platform {

// A terminal's settings as its system keeps them, opaque above platform/:
// the platform fills one (terminalSettings, rawSettings) and puts it back
// (applyTerminalSettings, the clean-up). Room for any system's form (a POSIX
// termios; a Windows console's input and output modes).
struct TerminalState {
    alignas(8) unsigned char bytes[128]{};
};

// ==== The terminal ==============================================================================
// The controlling terminal: the only code that opens /dev/tty, reads its keys,
// writes to it and changes its settings. Every call passes the fault seam with
// the path "/dev/tty": the open as Call::openRead, the settings and the size
// as Call::status, reads and writes as Call::read and Call::write. Each
// function reports the errno and the call of a failure.
constexpr const char* terminalPath = "/dev/tty";

// Opens the controlling terminal for reading and writing (not inherited by
// programs the run would start).
SystemError openTerminal(Handle& terminal);
// Columns and rows as the terminal reports them; 0 when it reports none.
SystemError terminalSize(Handle terminal, int& columns, int& rows);
SystemError terminalSettings(Handle terminal, TerminalState& settings);
// Applied at once, keeping the keys typed ahead.
SystemError applyTerminalSettings(Handle terminal, const TerminalState& settings);
// The settings of the run: keys one at a time without echo, no signal keys
// (Ctrl-C, Ctrl-Z and Ctrl-\ arrive as bytes), no flow control (Ctrl-S and
// Ctrl-Q too), no mapping of CR and LF on input, and output passed on as it is.
TerminalState rawSettings(const TerminalState& from);

// Waits at most `waitMs` milliseconds (negative: as long as it takes) for
// input and appends what has arrived to `into`. Nothing came is no failure;
// a terminal that has gone (hung up) fails as EIO.
SystemError readTerminal(Handle terminal, std::string& into, int waitMs);
// Writes the bytes, in one call when the terminal takes them. A terminal that
// takes no more (a frozen link, output held) is waited for, but the wait ends
// early when a key arrives: `written` then tells how far it got, and
// `keyWaiting` is set, so that the caller may read the key (a Ctrl-C to end
// a run that can show nothing more). The terminal is open without waiting,
// so that the reset string of a signal handler never waits either.
SystemError writeTerminal(Handle terminal, const char* bytes, std::size_t length,
                          std::size_t& written, bool& keyWaiting);

// One line on the process's standard error (the console cannot be used).
void writeStandardError(const char* bytes, std::size_t length);

// ==== The signals about the terminal ============================================================
// The signals about the terminal itself, which end nothing: SIGWINCH (a new
// size), SIGTSTP (a stop asked by `kill`: Ctrl-Z is an ordinary key in raw
// mode) and SIGCONT (going on after a stop by SIGTSTP or SIGSTOP). Their
// handlers only put terminal settings back or forth and note what happened;
// the console acts on the notes at its next key read or output.
// `saved` is what the terminal had before the run, `raw` the run's settings.
// Installed without SA_RESTART, so that a wait for a key wakes up.
void watchTerminalSignals(Handle terminal, const TerminalState& saved, const TerminalState& raw);
void unwatchTerminalSignals();

struct TerminalNotes {
    bool resized = false;    // a SIGWINCH came: ask the size again
    bool continued = false;  // the run went on after a stop: the terminal shows
                             // what the shell left, in the run's settings again
};
// What happened since the last call; each note is given once.
TerminalNotes takeTerminalNotes();

}  // namespace chronofix::platform
