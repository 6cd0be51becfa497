#include "platform/systemlog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

namespace chronofix::platform {
namespace {

std::string testSocket;

// The line kept for a signal's end: its text (the tag with the process, the
// priority and the exit code are the handler's, so that keeping the line
// anew at every change costs no call), and where it goes. Written only with
// every signal able to reach a handler still open, so the length is set last.
constexpr std::size_t keptLimit = 1024;
char keptLine[keptLimit];
volatile std::sig_atomic_t keptLength = 0;
sockaddr_un keptTo{};

int priorityOf(LogLevel level) {
    return level == LogLevel::error ? LOG_ERR : LOG_NOTICE;
}

// "chronofix[PID]: line", the ident and the process as syslog(3) tags them.
std::string tagged(const std::string& line) {
    return "chronofix[" + std::to_string(::getpid()) + "]: " + line;
}

// False when `path` is too long for a socket's address.
bool addressOf(const std::string& path, sockaddr_un& to) {
    to = {};
    to.sun_family = AF_UNIX;
    if (path.size() >= sizeof to.sun_path) return false;
    std::memcpy(to.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// One datagram, with async-signal-safe calls only.
void sendTo(const sockaddr_un& to, const char* text, std::size_t length) {
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    (void)::sendto(fd, text, length, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    (void)::close(fd);
}

// What syslog(3) hands the daemon, less the time stamp it adds.
void sendDatagram(int priority, const std::string& line) {
    // Appended rather than "<" + string: g++ 12 at -O3 warns of a restrict
    // overlap in the inlined insert that cannot happen.
    std::string text(1, '<');
    text.append(std::to_string(LOG_USER | priority)).append(">").append(tagged(line));
    sockaddr_un to{};
    if (addressOf(testSocket, to)) sendTo(to, text.data(), text.size());
}

// Digits of a small number into `out`, for a handler (no std::to_string).
std::size_t putNumber(char* out, int n) {
    char digits[12];
    std::size_t count = 0;
    unsigned value = n < 0 ? 0u : static_cast<unsigned>(n);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0 && count < sizeof digits);
    for (std::size_t i = 0; i < count; ++i) out[i] = digits[count - 1 - i];
    return count;
}

}  // namespace

void logToSystem(LogLevel level, const std::string& line) {
    dropLineForSignals();
    if (!testSocket.empty()) {
        sendDatagram(priorityOf(level), line);
        return;
    }
    // LOG_NDELAY is not asked for: syslog connects when it sends, and with
    // no daemon it drops the line without a word, as a board without one
    // wants. Closed again at once, so no handle stays open into the run's end.
    ::openlog("chronofix", LOG_PID, LOG_USER);
    ::syslog(priorityOf(level), "%s", line.c_str());
    ::closelog();
}

void keepLineForSignals(const std::string& line) {
    keptLength = 0;
    const std::string& text = line;
    // Room for "<NN>", the tag and ", exit NNN".
    if (text.size() + 48 > keptLimit) return;
    if (!addressOf(testSocket.empty() ? std::string("/dev/log") : testSocket, keptTo)) return;
    std::memcpy(keptLine, text.data(), text.size());
    keptLength = static_cast<std::sig_atomic_t>(text.size());
}

void dropLineForSignals() {
    keptLength = 0;
}

void sendLineForSignals(int exitCode) {
    const auto length = static_cast<std::size_t>(keptLength);
    if (length == 0) return;
    keptLength = 0;
    char text[keptLimit + 64];
    std::size_t at = 0;
    text[at++] = '<';
    at += putNumber(text + at,
                    LOG_USER | priorityOf(exitCode == 0 ? LogLevel::notice : LogLevel::error));
    text[at++] = '>';
    std::memcpy(text + at, "chronofix[", 10);
    at += 10;
    at += putNumber(text + at, static_cast<int>(::getpid()));
    std::memcpy(text + at, "]: ", 3);
    at += 3;
    std::memcpy(text + at, keptLine, length);
    at += length;
    std::memcpy(text + at, ", exit ", 7);
    at += 7;
    at += putNumber(text + at, exitCode);
    sendTo(keptTo, text, at);
}

void sendSystemLogTo(const char* path) {
    testSocket = path != nullptr ? path : "";
}

}  // namespace chronofix::platform
