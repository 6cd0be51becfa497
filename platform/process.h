// The process itself: its standard output for the failure message, its end,
// and the signals it takes over at start.
#pragma once

#include <cstddef>

namespace chronofix::platform {

// The name of the system when its layer gives what a report needs only, and
// no run that changes the game directory may start ("Windows"); nullptr
// where every run is available.
const char* changesUnavailableOn();

// Opens /dev/null on any of the handles 0, 1 and 2 that the process was
// started without, so that no game file can ever be opened on a standard
// handle (where the failure message or the terminal would then land).
void fillStandardHandles();

// Writes all bytes to file descriptor 1 (the failure message).
void writeStandardOutput(const char* bytes, std::size_t length);

// True when a line written to standard error starts a line of its own after
// the failure message: standard error is standard output's file, or no
// terminal. A terminal apart from standard output still stands where the
// dialogue left its cursor, perhaps in the middle of a line.
bool errorsFollowTheMessage();

// Ends the process with the low 8 bits of `code`.
[[noreturn]] void exitProcess(int code);

// Every signal whose default is to end the process ends the run at once as
// SIGTERM does (cleanup, exit code 255, no message): SIGTERM, SIGHUP, SIGUSR1,
// SIGALRM, SIGXCPU, SIGIO, the real-time signals and the rest; SIGINT and
// SIGQUIT too, in case they are raised from outside (the console turns the
// keyboard's signals off). SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS and
// SIGTRAP clean up and then die by the same signal, and so does SIGPIPE (a
// reader of standard output that went away). SIGXFSZ is ignored, so a
// write past the file size limit fails as a full disk. Signals that stop,
// continue or are ignored by default are left as they are.
// They stay taken to the end of the process: its end holds the break
// signals (holdSignals) once its exit code is decided.
void takeOverSignals();

// Blocks or unblocks every break signal around a step that must not be cut in
// two (the rename of a rewrite and the forgetting of its temporary file).
void holdSignals();
void releaseSignals();
// Whether a break signal came while they were held.
bool breakPending();
// Past an update's commit point a break can no longer undo anything: one
// that came meanwhile is dropped, and the run ends as the update made it.
void releaseSignalsDroppingBreaks();
// From then on a break that comes still ends the run at once, with `code`
// (0: the games are shifted) and not 255.
void breaksEndTheRunWith(int code);

}  // namespace chronofix::platform
