#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/syscall.h"

namespace chronofix::platform {

namespace {

// A call about the terminal that returns 0 or -1 with errno.
template <typename Syscall>
SystemError terminalCall(Call call, Syscall syscall) {
    return systemCall(call, terminalPath, [&](Fault) { return static_cast<long>(syscall()); })
        .failure;
}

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

SystemError openTerminal(int& fd) {
    fd = -1;
    CallResult opened = systemCall(Call::openRead, terminalPath, [](Fault) {
        return static_cast<long>(::open(terminalPath, O_RDWR | O_NOCTTY | O_CLOEXEC));
    });
    if (!opened.failure) fd = static_cast<int>(opened.value);
    return opened.failure;
}

SystemError terminalSize(int fd, int& columns, int& rows) {
    winsize size{};
    SystemError failure =
        terminalCall(Call::status, [&] { return ::ioctl(fd, TIOCGWINSZ, &size); });
    columns = failure ? 0 : size.ws_col;
    rows = failure ? 0 : size.ws_row;
    return failure;
}

SystemError terminalSettings(int fd, termios& settings) {
    return terminalCall(Call::status, [&] { return ::tcgetattr(fd, &settings); });
}

SystemError applyTerminalSettings(int fd, const termios& settings) {
    return terminalCall(Call::status, [&] { return ::tcsetattr(fd, TCSANOW, &settings); });
}

termios rawSettings(const termios& from) {
    termios raw = from;
    raw.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT |
                                          INPCK | PARMRK);
    raw.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    raw.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// An interrupted wait is a wait in which nothing came: the caller waits again.
SystemError readTerminal(int fd, std::string& into, int waitMs) {
    return systemCall(
               Call::read, terminalPath, [&](Fault) { return awaitInput(fd, into, waitMs); },
               OnInterrupt::done)
        .failure;
}

SystemError writeTerminal(int fd, const char* bytes, std::size_t length) {
    return writeAll(fd, bytes, length, terminalPath);
}

void writeStandardError(const char* bytes, std::size_t length) {
    // A line that cannot be written has nowhere else to go.
    (void)writeAll(STDERR_FILENO, bytes, length, nullptr);
}

}  // namespace chronofix::platform
