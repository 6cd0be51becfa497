// One line in the system log (syslog(3), ident "chronofix", facility user)
// for a run that changed the game directory. A system without a log daemon
// loses the line and nothing else: logging never fails a run.
#pragma once

#include <string>

namespace chronofix::platform {

enum class LogLevel { notice, error };

void logToSystem(LogLevel level, const std::string& line);

// Tests only: every later line goes as one datagram to the socket at `path`,
// in the form a log daemon reads from /dev/log ("<PRI>chronofix[PID]: line"),
// instead of through syslog(3); nullptr goes back to syslog(3).
void sendSystemLogTo(const char* path);

}  // namespace chronofix::platform
