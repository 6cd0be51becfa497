// The signals about the terminal itself, which end nothing: SIGWINCH (a new
// size), SIGTSTP (a stop asked by `kill`: Ctrl-Z is an ordinary key in raw
// mode) and SIGCONT (going on after a stop by SIGTSTP or SIGSTOP). Their
// handlers only put terminal settings back or forth and note what happened;
// the console acts on the notes at its next key read or output.
#pragma once

#include <termios.h>

namespace chronofix::platform {

// `saved` is what the terminal had before the run, `raw` the run's settings.
// Installed without SA_RESTART, so that a wait for a key wakes up.
void watchTerminalSignals(int fd, const termios& saved, const termios& raw);
void unwatchTerminalSignals();

struct TerminalNotes {
    bool resized = false;    // a SIGWINCH came: ask the size again
    bool continued = false;  // the run went on after a stop: the terminal shows
                             // what the shell left, in the run's settings again
};
// What happened since the last call; each note is given once.
TerminalNotes takeTerminalNotes();

}  // namespace chronofix::platform
