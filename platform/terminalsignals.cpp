// The terminal's own signals. Only async-signal-safe calls are made in the
// handlers (tcsetattr, sigaction, sigprocmask, raise), and what they share
// with the rest of the run is in static storage, set before they are
// installed. These calls bypass the fault seam: its hook is not safe to call
// from a signal handler.
#include "platform/terminalsignals.h"

#include <signal.h>
#include <atomic>
#include <cerrno>

namespace chronofix::platform {

namespace {

int terminalFd = -1;
termios savedSettings{};
termios rawSettings{};
std::atomic<bool> watching{false};
std::atomic<bool> resizedNote{false};
std::atomic<bool> continuedNote{false};

struct sigaction before[3];
constexpr int watchedSignals[3] = {SIGWINCH, SIGTSTP, SIGCONT};

static_assert(std::atomic<bool>::is_always_lock_free, "set from signal handlers");

extern "C" void onResize(int) {
    resizedNote.store(true);
}

// Back in the run's settings: whatever the shell did to the terminal while
// the run was stopped, the keys come one at a time without echo again.
extern "C" void onContinue(int) {
    int savedErrno = errno;
    if (watching.load()) ::tcsetattr(terminalFd, TCSANOW, &rawSettings);
    continuedNote.store(true);
    errno = savedErrno;
}

// The terminal goes back to the shell as it was, then the process stops; it
// goes on here after SIGCONT. SIGSTOP rather than SIGTSTP's own default: a
// run started in a session of its own (a pty's, a service's) would have the
// default stop thrown away, and the stop asked for would not happen.
extern "C" void onStop(int) {
    int savedErrno = errno;
    if (watching.load()) ::tcsetattr(terminalFd, TCSANOW, &savedSettings);
    ::raise(SIGSTOP);
    onContinue(SIGCONT);
    errno = savedErrno;
}

void install(int index, void (*handler)(int)) {
    struct sigaction action {};
    action.sa_handler = handler;
    ::sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a wait for a key wakes up
    ::sigaction(watchedSignals[index], &action, &before[index]);
}

}  // namespace

void watchTerminalSignals(int fd, const termios& saved, const termios& raw) {
    terminalFd = fd;
    savedSettings = saved;
    rawSettings = raw;
    watching.store(true);
    install(0, onResize);
    install(1, onStop);
    install(2, onContinue);
}

void unwatchTerminalSignals() {
    if (!watching.exchange(false)) return;
    for (int i = 0; i < 3; ++i) ::sigaction(watchedSignals[i], &before[i], nullptr);
}

TerminalNotes takeTerminalNotes() {
    TerminalNotes notes;
    notes.resized = resizedNote.exchange(false);
    notes.continued = continuedNote.exchange(false);
    return notes;
}

}  // namespace chronofix::platform
