// The process: its standard output for the failure message, its end, and the
// signals taken over at the start of the run.
//
// The handlers call only async-signal-safe functions: emergencyCleanup (write,
// tcsetattr, unlink), _exit and raise.
#include "platform/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>

#include "platform/cleanup.h"
#include "platform/files.h"
#include "platform/seam.h"
#include "platform/systemlog.h"

namespace chronofix::platform {

namespace {

// Signals that end the run as a user break: exit code 255, no message. These
// are all the signals whose default would end the process and that no crash
// raises: from the keyboard (which the console turns off), from other
// processes (SIGTERM, SIGHUP, SIGUSR1 ...) and from limits (SIGXCPU), and the
// real-time signals after them. SIGKILL and SIGSTOP cannot be caught; the
// signals whose default is to stop, continue or be ignored are left alone.
constexpr std::array fixedBreakSignals{SIGHUP,  SIGINT,  SIGQUIT,   SIGUSR1, SIGUSR2,
                                       SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM,
                                       SIGPROF, SIGIO,   SIGPWR};
// A reader of standard output that went away (`chronofix --report | head`)
// ends the run as it ends every other tool in the pipe: after the clean-up,
// by the signal itself (status 141 in the shell), not as a break. It is held
// with the break signals.
constexpr int pipeSignal = SIGPIPE;
// Signals of a crash: the process still dies by them, after the clean-up.
constexpr std::array crashSignals{SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGSYS, SIGTRAP};
// A file that may not grow must make the write fail (EFBIG, a full disk),
// not end the process.
constexpr int ignoredSignal = SIGXFSZ;

bool signalsTaken = false;
// What a break ends the run with: 255, or 0 once an update was made.
volatile std::sig_atomic_t breakExit = 255;

extern "C" void onBreakSignal(int) {
    emergencyCleanup();
    sendLineForSignals(breakExit);
    ::_exit(breakExit);
}

// Installed with SA_RESETHAND and SA_NODEFER: the disposition is already the
// default again, so raising the signal ends the process by it at once.
// The shell's status for a death by a signal, 128 and its number, is the
// exit the log line gives.
extern "C" void onCrashSignal(int signal) {
    emergencyCleanup();
    sendLineForSignals(128 + signal);
    ::raise(signal);
}

void install(int signal, void (*handler)(int), int flags) {
    struct sigaction action {};
    action.sa_handler = handler;
    action.sa_flags = flags;
    // Nothing else runs on top of a handler; a crash signal stays open so that
    // the handler's own raise gets through.
    ::sigfillset(&action.sa_mask);
    if (flags & SA_NODEFER) ::sigdelset(&action.sa_mask, signal);
    ::sigaction(signal, &action, nullptr);
}

template <typename Each>
void forEachBreakSignal(Each each) {
    for (int s : fixedBreakSignals) each(s);
    each(pipeSignal);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) each(s);
}

sigset_t breakSet() {
    sigset_t set;
    ::sigemptyset(&set);
    forEachBreakSignal([&](int s) { ::sigaddset(&set, s); });
    return set;
}

}  // namespace

// A pipe on the standard output whose reader has gone, or a file that may not
// grow, must not turn the end of the run into a death by SIGPIPE or SIGXFSZ:
// the exit code stays the failure number even when the message is lost. Both
// are held for the write, and one that the write raised is taken before the
// mask is put back.
// Every run is available here.
const char* changesUnavailableOn() {
    return nullptr;
}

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
    ::sigaddset(&pipeSignal, SIGXFSZ);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &pipeSignal, &before);
    // A message that cannot be written has nowhere else to go.
    int error = writeAll(standardOutputHandle, bytes, length, nullptr).error;
    bool raised = (error == EPIPE && !::sigismember(&before, SIGPIPE)) ||
                  (error == EFBIG && !::sigismember(&before, SIGXFSZ));
    if (raised) {
        const timespec noWait{};
        while (::sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

bool errorsFollowTheMessage() {
    struct stat output {};
    struct stat errors {};
    if (::fstat(standardOutputHandle, &output) == 0 && ::fstat(2, &errors) == 0 &&
        output.st_dev == errors.st_dev && output.st_ino == errors.st_ino) {
        return true;
    }
    return ::isatty(2) == 0;
}

[[noreturn]] void exitProcess(int code) {
    ::_exit(code & 0xFF);
}

void takeOverSignals() {
    if (signalsTaken) return;
    forEachBreakSignal([](int s) {
        if (s != pipeSignal) install(s, onBreakSignal, 0);
    });
    for (int s : crashSignals) install(s, onCrashSignal, SA_RESETHAND | SA_NODEFER);
    install(pipeSignal, onCrashSignal, SA_RESETHAND | SA_NODEFER);
    install(ignoredSignal, SIG_IGN, 0);
    signalsTaken = true;
}

// Every signal that ends the run as a user break is held.
void holdSignals() {
    sigset_t set = breakSet();
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
}

void releaseSignals() {
    sigset_t set = breakSet();
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

bool breakPending() {
    sigset_t pending;
    ::sigemptyset(&pending);
    if (::sigpending(&pending) != 0) return false;
    sigset_t set = breakSet();
    bool any = false;
    for (int s = 1; s < NSIG; ++s) {
        if (::sigismember(&set, s) == 1 && ::sigismember(&pending, s) == 1) any = true;
    }
    return any;
}

void breaksEndTheRunWith(int code) {
    breakExit = code;
}

void releaseSignalsDroppingBreaks() {
    sigset_t set = breakSet();
    const timespec noWait{};
    while (breakPending()) {
        if (::sigtimedwait(&set, nullptr, &noWait) < 0 && errno != EINTR) break;
    }
    ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

}  // namespace chronofix::platform
