#include "platform/systemlog.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

#include <cstring>

namespace chronofix::platform {
namespace {

std::string testSocket;

int priorityOf(LogLevel level) {
    return level == LogLevel::error ? LOG_ERR : LOG_NOTICE;
}

// What syslog(3) hands the daemon, less the time stamp it adds.
void sendDatagram(int priority, const std::string& line) {
    // Appended rather than "<" + string: g++ 12 at -O3 warns of a restrict
    // overlap in the inlined insert that cannot happen.
    std::string text(1, '<');
    text.append(std::to_string(LOG_USER | priority))
        .append(">chronofix[")
        .append(std::to_string(::getpid()))
        .append("]: ")
        .append(line);
    sockaddr_un to{};
    to.sun_family = AF_UNIX;
    if (testSocket.size() >= sizeof to.sun_path) return;
    std::memcpy(to.sun_path, testSocket.c_str(), testSocket.size() + 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    (void)::sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
    (void)::close(fd);
}

}  // namespace

void logToSystem(LogLevel level, const std::string& line) {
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

void sendSystemLogTo(const char* path) {
    testSocket = path != nullptr ? path : "";
}

}  // namespace chronofix::platform
