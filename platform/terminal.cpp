#include "platform/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/seam.h"

namespace chronofix::platform {

int openTerminal(int& fd) {
    fd = -1;
    Fault fault = beforeCall(Call::openRead, terminalPath);
    if (fault.error != 0) return fault.error;
    int opened = ::open(terminalPath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (opened < 0) return errno;
    fd = opened;
    return 0;
}

int terminalSize(int fd, int& columns, int& rows) {
    columns = 0;
    rows = 0;
    Fault fault = beforeCall(Call::status, terminalPath);
    if (fault.error != 0) return fault.error;
    winsize size{};
    if (::ioctl(fd, TIOCGWINSZ, &size) != 0) return errno;
    columns = size.ws_col;
    rows = size.ws_row;
    return 0;
}

int terminalSettings(int fd, termios& settings) {
    Fault fault = beforeCall(Call::status, terminalPath);
    if (fault.error != 0) return fault.error;
    return ::tcgetattr(fd, &settings) == 0 ? 0 : errno;
}

int applyTerminalSettings(int fd, const termios& settings) {
    Fault fault = beforeCall(Call::status, terminalPath);
    if (fault.error != 0) return fault.error;
    while (::tcsetattr(fd, TCSANOW, &settings) != 0) {
        if (errno != EINTR) return errno;
    }
    return 0;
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

int readTerminal(int fd, std::string& into, int waitMs) {
    Fault fault = beforeCall(Call::read, terminalPath);
    if (fault.error != 0) return fault.error;
    pollfd p{fd, POLLIN, 0};
    int ready = ::poll(&p, 1, waitMs < 0 ? -1 : waitMs);
    if (ready < 0) return errno == EINTR ? 0 : errno;
    if (ready == 0) return 0;
    if ((p.revents & POLLIN) == 0) return EIO;  // hung up or in error, nothing to read
    char buffer[256];
    ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) return (errno == EINTR || errno == EAGAIN) ? 0 : errno;
    if (got == 0) return EIO;
    into.append(buffer, static_cast<std::size_t>(got));
    return 0;
}

int writeTerminal(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        Fault fault = beforeCall(Call::write, terminalPath);
        if (fault.error == EINTR) continue;
        if (fault.error != 0) return fault.error;
        std::size_t asked = fault.shortWrite && length > 1 ? length / 2 : length;
        ssize_t n = ::write(fd, bytes, asked);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return errno;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
    return 0;
}

void writeStandardError(const char* bytes, std::size_t length) {
    while (length > 0) {
        Fault fault = beforeCall(Call::write);
        if (fault.error == EINTR) continue;
        if (fault.error != 0) return;
        ssize_t n = ::write(STDERR_FILENO, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

}  // namespace chronofix::platform
