// The fault seam: counts every system call of the platform layer and lets a
// test hook decide, call by call, whether it fails.
#include "platform/seam.h"

#include <utility>

namespace chronofix::platform {

namespace {

FaultHook& installedHook() {
    static FaultHook hook;
    return hook;
}

CallCounts counts;

}  // namespace

const char* callName(Call call) {
    switch (call) {
        case Call::openRead:
            return "openRead";
        case Call::create:
            return "create";
        case Call::read:
            return "read";
        case Call::write:
            return "write";
        case Call::close:
            return "close";
        case Call::unlink:
            return "unlink";
        case Call::access:
            return "access";
        case Call::resolve:
            return "resolve";
        case Call::status:
            return "status";
        case Call::fsync:
            return "fsync";
        case Call::rename:
            return "rename";
        case Call::syncDirectory:
            return "syncDirectory";
        case Call::clock:
            return "clock";
        case Call::changeDirectory:
            return "changeDirectory";
        case Call::count:
            break;
    }
    return "?";
}

void setFaultHook(FaultHook hook) {
    installedHook() = std::move(hook);
}

Fault beforeCall(Call call, const char* path) {
    auto index = static_cast<std::size_t>(call);
    if (index < counts.n.size()) ++counts.n[index];
    const FaultHook& hook = installedHook();
    return hook ? hook(call, path) : Fault::none();
}

const CallCounts& callCounts() {
    return counts;
}

void resetCallCounts() {
    counts = CallCounts{};
}

}  // namespace chronofix::platform
