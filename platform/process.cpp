// The process: its standard output for the failure message, its end, and the
// signals taken over at the start of the run.
//
// The handlers call only async-signal-safe functions: emergencyCleanup (write,
// tcsetattr, unlink), _exit and raise.
#include "platform/process.h"

#include <fcntl.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/cleanup.h"
#include "platform/files.h"
#include "platform/syscall.h"

namespace chronofix::platform {

namespace {

// Signals that end the run as a user break: exit code 255, no message.
constexpr std::array breakSignals{SIGTERM, SIGHUP, SIGINT, SIGQUIT};
// Signals of a crash: the process still dies by them, after the clean-up.
constexpr std::array crashSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

struct SavedAction {
    int signal;
    struct sigaction action;
};
std::array<SavedAction, breakSignals.size() + crashSignals.size()> saved{};
bool signalsTaken = false;

extern "C" void onBreakSignal(int) {
    emergencyCleanup();
    ::_exit(255);
}

// Installed with SA_RESETHAND and SA_NODEFER: the disposition is already the
// default again, so raising the signal ends the process by it at once.
extern "C" void onCrashSignal(int signal) {
    emergencyCleanup();
    ::raise(signal);
}

void install(std::size_t slot, int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    // Nothing else runs on top of a handler; a crash signal stays open so that
    // the handler's own raise gets through.
    ::sigfillset(&action.sa_mask);
    if (flags & SA_NODEFER) ::sigdelset(&action.sa_mask, signal);
    saved[slot].signal = signal;
    ::sigaction(signal, &action, &saved[slot].action);
}

sigset_t breakSet() {
    sigset_t set;
    ::sigemptyset(&set);
    for (int s : breakSignals) ::sigaddset(&set, s);
    return set;
}

}  // namespace

// A pipe on the standard output whose reader has gone must not turn the end
// of the run into a death by SIGPIPE: the exit code stays the failure number
// even when the message is lost. SIGPIPE is held for the write, and one that
// the write raised is taken before the mask is put back.
void fillStandardHandles() {
    for (int handle = 0; handle <= 2; ++handle) {
        if (::fcntl(handle, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free handle, which is this one.
        int opened = ::open("/dev/null", handle == 0 ? O_RDONLY : O_WRONLY);
        if (opened != handle && opened != -1) ::close(opened);
    }
}

void writeStandardOutput(const char* bytes, std::size_t length) {
    sigset_t pipeSignal;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &pipeSignal, &before);
    // A message that cannot be written has nowhere else to go.
    bool readerGone = writeAll(standardOutputHandle, bytes, length, nullptr).error == EPIPE;
    if (readerGone && !::sigismember(&before, SIGPIPE)) {
        const timespec noWait{};
        while (::sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

[[noreturn]] void exitProcess(int code) {
    ::_exit(code & 0xFF);
}

void takeOverSignals() {
    if (signalsTaken) return;
    std::size_t slot = 0;
    for (int s : breakSignals) install(slot++, s, onBreakSignal, 0);
    for (int s : crashSignals) install(slot++, s, onCrashSignal, SA_RESETHAND | SA_NODEFER);
    signalsTaken = true;
}

void giveBackSignals() {
    if (!signalsTaken) return;
    for (const SavedAction& s : saved) ::sigaction(s.signal, &s.action, nullptr);
    signalsTaken = false;
}

// SIGINT and SIGQUIT are held along with SIGTERM and SIGHUP: they end the run
// the same way.
void holdSignals() {
    sigset_t set = breakSet();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void releaseSignals() {
    sigset_t set = breakSet();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace chronofix::platform
