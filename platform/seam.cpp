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
