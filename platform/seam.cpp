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
    auto index = static_cast<std::size_t>(call);
    return index < callNames.size() ? callNames[index] : "?";
}

std::optional<Call> callNamed(std::string_view name) {
    for (std::size_t i = 0; i < callNames.size(); ++i) {
        if (name == callNames[i]) return static_cast<Call>(i);
    }
    return std::nullopt;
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
