// What must be undone however the run ends, kept where a signal handler can
// reach it with async-signal-safe calls only: the terminal settings to put
// back (with a reset string prepared in advance) and the temporary file of a
// rewrite in progress.
#pragma once

#include <cstddef>
#include <termios.h>

namespace chronofix::platform {

// The console registers the terminal it took over. `reset` is written to `fd`
// before the settings are put back; it is copied (at most 255 bytes).
void registerTerminal(int fd, const termios& saved, const char* reset, std::size_t length);

// A rewrite registers its temporary file between create and rename.
void registerTemporaryFile(const char* path);
void forgetTemporaryFile();

// Restores the terminal and removes the temporary file; async-signal-safe and
// idempotent. Called from signal handlers and from the end of the run.
void emergencyCleanup();

}  // namespace chronofix::platform
