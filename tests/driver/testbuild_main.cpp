// The entry of chronofix-testbuild, the binary the end-to-end tests and the
// fault campaign run: before the run starts it installs a fixed clock and
// injected faults read from the environment. The shipped chronofix has none of
// this.
//
//   CHRONOFIX_TEST_CLOCK   "YYYY-MM-DD hh:mm:ss.cc", the reading of every clock call
//   CHRONOFIX_TEST_LOG     the path of a datagram socket that stands in for
//                          /dev/log: the system log's lines go there
//   CHRONOFIX_TEST_FAULTS  rules separated by ';', each "call:nth:error[:name]":
//                          the nth call of that kind (counting only calls whose file
//                          name contains `name`, when given) fails with `error`, an
//                          errno name (ENOSPC, EIO, EACCES, EPERM, ENOENT, EINVAL, ...) or
//                          "short" for a write that writes only half its bytes;
//                          "delayN" instead holds the call back N milliseconds and
//                          then lets it through, so that a test can land a signal
//                          inside a pass; "signalN" raises signal N at the call,
//                          as a kill would at that moment. nth "*" applies to
//                          every such call.
//                          A call on a handle (read, write, close, fstat) counts as a
//                          call on the file opened or created last by name, until
//                          that handle is closed: "write:2:EIO:VNT07.DAT.chronofix"
//                          fails the second block written to the temporary file of
//                          game 7.
#include <time.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/clock.h"
#include "platform/seam.h"
#include "platform/systemlog.h"

namespace chronofix::platform {
namespace {

struct FaultRule {
    Call call = Call::count;
    long nth = 0;  // 0: every call
    Fault fault;
    long delayMs = 0;  // non-zero: hold the call back, never fail it
    int signal = 0;    // non-zero: raise it at the call
    std::string name;
    long seen = 0;
};

int errnoNamed(const std::string& name) {
    static const std::map<std::string, int> names = {
        {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"EPERM", EPERM},
        {"ENOENT", ENOENT}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS},   {"EMFILE", EMFILE},
        {"EINVAL", EINVAL}, {"EAGAIN", EAGAIN}};
    auto it = names.find(name);
    return it == names.end() ? 0 : it->second;
}

bool parseRule(const std::string& text, FaultRule& rule) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    if (parts.size() < 3 || parts.size() > 4) return false;
    std::optional<Call> call = callNamed(parts[0]);
    if (!call) return false;
    rule.call = *call;
    rule.nth = parts[1] == "*" ? 0 : std::atol(parts[1].c_str());
    if (parts[1] != "*" && rule.nth <= 0) return false;
    if (parts[2] == "short") {
        rule.fault = Fault::partialWrite();
    } else if (parts[2].starts_with("signal")) {
        rule.signal = std::atoi(parts[2].c_str() + 6);
        if (rule.signal <= 0 || rule.signal >= NSIG) return false;
    } else if (parts[2].starts_with("delay")) {
        rule.delayMs = std::atol(parts[2].c_str() + 5);
        if (rule.delayMs <= 0 || rule.delayMs > 1000) return false;
    } else {
        int err = errnoNamed(parts[2]);
        if (err == 0) return false;
        rule.fault = Fault::fail(err);
    }
    if (parts.size() == 4) rule.name = parts[3];
    return true;
}

bool parseClock(const char* text, ClockReading& reading) {
    return std::sscanf(text, "%d-%d-%d %d:%d:%d.%d", &reading.year, &reading.month, &reading.day,
                       &reading.hour, &reading.minute, &reading.second, &reading.hundredths) == 7;
}

[[noreturn]] void badSetting(const char* what) {
    std::fprintf(stderr, "chronofix-testbuild: cannot read %s\n", what);
    std::exit(125);
}

std::vector<FaultRule> rules;
ClockReading fixedReading;
// The file that calls on a handle are about: the one opened or created last.
std::string openedFile;

void holdBack(long ms) {
    timespec wait{ms / 1000, (ms % 1000) * 1000000L};
    // A signal that ends the run may arrive here; any other just cuts the wait short.
    ::nanosleep(&wait, nullptr);
}

Fault applyRules(Call call, const char* path) {
    if (path != nullptr && (call == Call::openRead || call == Call::create)) openedFile = path;
    const char* about = path != nullptr ? path : openedFile.c_str();
    Fault result = Fault::none();
    bool decided = false;
    for (FaultRule& rule : rules) {
        if (rule.call != call) continue;
        if (!rule.name.empty() && !std::strstr(about, rule.name.c_str())) continue;
        ++rule.seen;
        if (rule.nth != 0 && rule.seen != rule.nth) continue;
        if (rule.signal != 0) {
            ::raise(rule.signal);
        } else if (rule.delayMs != 0) {
            holdBack(rule.delayMs);
        } else if (!decided) {
            result = rule.fault;
            decided = true;
        }
    }
    if (call == Call::close && path == nullptr) openedFile.clear();
    return result;
}

void installFromEnvironment() {
    if (const char* clock = std::getenv("CHRONOFIX_TEST_CLOCK")) {
        if (!parseClock(clock, fixedReading)) badSetting("CHRONOFIX_TEST_CLOCK");
        setFixedClock(&fixedReading);
    }
    if (const char* log = std::getenv("CHRONOFIX_TEST_LOG")) sendSystemLogTo(log);
    if (const char* faults = std::getenv("CHRONOFIX_TEST_FAULTS")) {
        std::stringstream in(faults);
        for (std::string text; std::getline(in, text, ';');) {
            if (text.empty()) continue;
            FaultRule rule;
            if (!parseRule(text, rule)) badSetting("CHRONOFIX_TEST_FAULTS");
            rules.push_back(rule);
        }
        if (!rules.empty()) setFaultHook(applyRules);
    }
}

}  // namespace
}  // namespace chronofix::platform

int main(int argc, char** argv) {
    chronofix::platform::installFromEnvironment();
    chronofix::runFromCommandLine(argc, argv);
}
