#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/files.h"
#include "platform/posix/terminalstate.h"
#include "platform/seam.h"

namespace chronofix::platform {

// ==== The terminal ==============================================================================
namespace {

long hungUp() {
    errno = EIO;
    return -1;
}

// One wait and at most one read: the count of bytes appended to `into` (0
// when nothing came in time), or -1 with errno.
long awaitInput(int fd, std::string& into, int waitMs) {
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, waitMs < 0 ? -1 : waitMs);
    if (ready <= 0) return ready;
    if ((p.revents & POLLIN) == 0) return hungUp();  // or in error: nothing to read
    char buffer[256];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) return errno == EAGAIN ? 0 : -1;
    if (got == 0) return hungUp();
    into.append(buffer, static_cast<std::size_t>(got));
    return got;
}

}  // namespace

SystemError openTerminal(Handle& fd) {
    fd = -1;
    CallResult opened = callOn(Call::openRead, terminalPath, [] {
        // Without waiting: a terminal that stops taking output must not hold
        // the run where a key or a signal could not end it (writeTerminal).
        return ::open(terminalPath, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    });
    if (!opened.failure) fd = static_cast<int>(opened.value);
    return opened.failure;
}

SystemError terminalSize(Handle fd, int& columns, int& rows) {
    winsize size{};
    SystemError failure =
        callOn(Call::status, terminalPath, [&] { return ::ioctl(fd, TIOCGWINSZ, &size); }).failure;
    columns = failure ? 0 : size.ws_col;
    rows = failure ? 0 : size.ws_row;
    return failure;
}

SystemError terminalSettings(Handle fd, TerminalState& state) {
    termios settings{};
    SystemError failure =
        callOn(Call::status, terminalPath, [&] { return ::tcgetattr(fd, &settings); }).failure;
    if (!failure) state = stateOf(settings);
    return failure;
}

SystemError applyTerminalSettings(Handle fd, const TerminalState& state) {
    const termios settings = settingsOf(state);
    return callOn(Call::status, terminalPath, [&] { return ::tcsetattr(fd, TCSANOW, &settings); })
        .failure;
}

TerminalState rawSettings(const TerminalState& from) {
    termios raw = settingsOf(from);
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                          INPCK | PARMRK);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return stateOf(raw);
}

// An interrupted wait is a wait in which nothing came: the caller waits again.
SystemError readTerminal(Handle fd, std::string& into, int waitMs) {
    return callOn(
               Call::read, terminalPath, [&] { return awaitInput(fd, into, waitMs); },
               OnInterrupt::done)
        .failure;
}

// One write of what the terminal takes now; when it takes nothing, one wait
// until it takes more or a key arrives (revents tells which).
long writeOrWait(int fd, const char* bytes, std::size_t length, Fault fault, bool& keyWaiting) {
    std::size_t asked = fault.shortWrite && length > 1 ? length / 2 : length;
    ssize_t n = ::write(fd, bytes, asked);
    if (n >= 0 || errno != EAGAIN) return n;
    pollfd p{fd, POLLOUT | POLLIN, 0};
    if (::poll(&p, 1, -1) < 0) return -1;
    if ((p.revents & (POLLERR | POLLHUP)) != 0) return hungUp();
    keyWaiting = (p.revents & POLLIN) != 0;
    return 0;
}

SystemError writeTerminal(Handle fd, const char* bytes, std::size_t length, std::size_t& written,
                          bool& keyWaiting) {
    written = 0;
    keyWaiting = false;
    while (written < length && !keyWaiting) {
        CallResult result = systemCall(Call::write, terminalPath, [&](Fault fault) {
            return writeOrWait(fd, bytes + written, length - written, fault, keyWaiting);
        });
        if (result.failure) return result.failure;
        written += static_cast<std::size_t>(result.value);
    }
    return {};
}

void writeStandardError(const char* bytes, std::size_t length) {
    // A line that cannot be written has nowhere else to go.
    (void)writeAll(STDERR_FILENO, bytes, length, nullptr);
}

// ==== The signals about the terminal ============================================================
// The terminal's own signals. Only async-signal-safe calls are made in the
// handlers (tcsetattr, sigaction, sigprocmask, raise), and what they share
// with the rest of the run is in static storage, set before they are
// installed. These calls bypass the fault seam: its hook is not safe to call
// from a signal handler.
namespace {

int terminalFd = -1;
termios shellSettings{};
termios runSettings{};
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
    if (watching.load()) ::tcsetattr(terminalFd, TCSANOW, &runSettings);
    continuedNote.store(true);
    errno = savedErrno;
}

// The terminal goes back to the shell as it was, then the process stops; it
// goes on here after SIGCONT. SIGSTOP rather than SIGTSTP's own default: a
// run started in a session of its own (a pty's, a service's) would have the
// default stop thrown away, and the stop asked for would not happen.
extern "C" void onStop(int) {
    int savedErrno = errno;
    if (watching.load()) ::tcsetattr(terminalFd, TCSANOW, &shellSettings);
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

void watchTerminalSignals(Handle fd, const TerminalState& saved, const TerminalState& raw) {
    terminalFd = fd;
    shellSettings = settingsOf(saved);
    runSettings = settingsOf(raw);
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
