// The entry of chronofix-testbuild, the binary the end-to-end tests and the
// fault campaign run: before the run starts it installs a fixed clock and
// injected faults read from the environment. The shipped chronofix has none of
// this.
//
//   CHRONOFIX_TEST_CLOCK   "YYYY-MM-DD hh:mm:ss.cc", the reading of every clock call
//   CHRONOFIX_TEST_FAULTS  rules separated by ';', each "call:nth:error[:name]":
//                          the nth call of that kind (counting only calls whose file
//                          name contains `name`, when given) fails with `error`, an
//                          errno name (ENOSPC, EIO, EACCES, EPERM, ENOENT) or
//                          "short" for a write that writes only half its bytes.
//                          nth "*" fails every such call.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "platform/clock.h"
#include "platform/seam.h"

namespace chronofix::platform {
namespace {

struct FaultRule {
    Call call = Call::count;
    long nth = 0;  // 0: every call
    Fault fault;
    std::string name;
    long seen = 0;
};

int errnoNamed(const std::string& name) {
    static const std::map<std::string, int> names = {
        {"ENOSPC", ENOSPC}, {"EIO", EIO},       {"EACCES", EACCES}, {"EPERM", EPERM},
        {"ENOENT", ENOENT}, {"EDQUOT", EDQUOT}, {"EROFS", EROFS},   {"EMFILE", EMFILE}};
    auto it = names.find(name);
    return it == names.end() ? 0 : it->second;
}

bool parseRule(const std::string& text, FaultRule& rule) {
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ':');) parts.push_back(part);
    if (parts.size() < 3 || parts.size() > 4) return false;
    for (int c = 0; c < static_cast<int>(Call::count); ++c) {
        if (parts[0] == callName(static_cast<Call>(c))) rule.call = static_cast<Call>(c);
    }
    if (rule.call == Call::count) return false;
    rule.nth = parts[1] == "*" ? 0 : std::atol(parts[1].c_str());
    if (parts[1] != "*" && rule.nth <= 0) return false;
    if (parts[2] == "short") {
        rule.fault = Fault::partialWrite();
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

Fault applyRules(Call call, const char* path) {
    for (FaultRule& rule : rules) {
        if (rule.call != call) continue;
        if (!rule.name.empty() && (path == nullptr || !std::strstr(path, rule.name.c_str())))
            continue;
        ++rule.seen;
        if (rule.nth == 0 || rule.seen == rule.nth) return rule.fault;
    }
    return Fault::none();
}

void installFromEnvironment() {
    if (const char* clock = std::getenv("CHRONOFIX_TEST_CLOCK")) {
        if (!parseClock(clock, fixedReading)) badSetting("CHRONOFIX_TEST_CLOCK");
        setFixedClock(&fixedReading);
    }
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

int main() {
    chronofix::platform::installFromEnvironment();
    chronofix::runChronofix();
}
