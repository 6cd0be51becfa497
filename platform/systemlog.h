// One line in the system log (syslog(3), ident "chronofix", facility user)
// for a run that changed the game directory. A system without a log daemon
// loses the line and nothing else: logging never fails a run.
#pragma once

#include <string>

namespace chronofix::platform {

enum class LogLevel { notice, error };

void logToSystem(LogLevel level, const std::string& line);

// The line of a run that a signal ends, which a signal handler cannot build:
// the run keeps it ready (its text up to the exit code) as what it changed
// grows, and the handlers of the break and crash signals send it, the exit
// code added, with async-signal-safe calls only, as one datagram to /dev/log
// in the form syslog(3) uses less its time stamp. A line sent through
// logToSystem, or dropped, is not sent again.
void keepLineForSignals(const std::string& line);
void dropLineForSignals();
// From a signal handler: the kept line with ", exit N", at the error level
// (notice for 0); nothing when none is kept.
void sendLineForSignals(int exitCode);

// Tests only: every later line goes as one datagram to the socket at `path`,
// in the form a log daemon reads from /dev/log ("<PRI>chronofix[PID]: line"),
// instead of through syslog(3); nullptr goes back to syslog(3).
void sendSystemLogTo(const char* path);

}  // namespace chronofix::platform
