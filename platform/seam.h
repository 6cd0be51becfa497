// The fault seam of the platform layer, and the one way it makes a system
// call.
//
// Every system call that the platform layer makes on behalf of the rest of the
// program first passes through here: it is counted, and a test may make it fail
// with an errno of its choice (or, for a write, write only part of its bytes)
// without the call being made. The shipped binary never installs a hook.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/errors.h"

namespace chronofix::platform {

// What a hook tells the seam to do with one call.
struct Fault {
    int error = 0;            // non-zero: the call fails with this errno and is not made
    bool shortWrite = false;  // write only: write half the bytes (at least 0), report success
    static Fault none() { return {}; }
    static Fault fail(int errnoValue) { return {errnoValue, false}; }
    static Fault partialWrite() { return {0, true}; }
};

// `path` is the file name the call is about, or nullptr when it works on a handle.
using FaultHook = std::function<Fault(Call call, const char* path)>;

// Installs (or, with an empty function, removes) the hook. Tests only.
void setFaultHook(FaultHook hook);

// Asked by every wrapper before it makes its call; counts the call.
Fault beforeCall(Call call, const char* path = nullptr);

// Calls made through the seam since the last reset, by kind.
struct CallCounts {
    std::array<std::uint64_t, static_cast<std::size_t>(Call::count)> n{};
    std::uint64_t operator[](Call c) const { return n[static_cast<std::size_t>(c)]; }
};
const CallCounts& callCounts();
void resetCallCounts();

// ==== The one way the platform layer makes a system call ====================
// The call is first announced to the seam, which counts it and may fail it; a
// fault is taken as the call's own failure, and the call is then not made. A
// call that a signal interrupts, by a fault or for real, is made again, seam
// and all.

// What an interruption by a signal means for a call.
enum class OnInterrupt {
    callAgain,  // it did nothing, so it is made again
    done,       // it has had its effect all the same (a close, whose handle is
                // gone whatever it reports; a wait whose caller waits again)
};

// A call's result (a count, a handle, 0), or its failure with -1.
struct CallResult {
    long value = -1;
    SystemError failure;
};

// `syscall` is handed the seam's fault, so that a write can honour a
// short-write fault; it returns a result of 0 or more, or -1 with errno set.
template <typename Syscall>
CallResult systemCall(Call call, const char* path, Syscall syscall,
                      OnInterrupt onInterrupt = OnInterrupt::callAgain) {
    for (;;) {
        Fault fault = beforeCall(call, path);
        int err = fault.error;
        if (err == 0) {
            long result = syscall(fault);
            if (result >= 0) return {result, {}};
            // A call that fails without saying why is taken as an I/O error.
            err = errno != 0 ? errno : EIO;
        }
        if (err != EINTR) return {-1, {err, call}};
        if (onInterrupt == OnInterrupt::done) return {0, {}};
    }
}

// The common case: `syscall` takes no fault and returns what the system call
// returns (0 or more, or -1 with errno set), about the file `path`.
template <typename Syscall>
CallResult callOn(Call call, const std::string& path, Syscall syscall,
                  OnInterrupt onInterrupt = OnInterrupt::callAgain) {
    return systemCall(
        call, path.c_str(), [&](Fault) { return static_cast<long>(syscall()); }, onInterrupt);
}
// The same about a handle, or about no file at all.
template <typename Syscall>
CallResult callOn(Call call, Syscall syscall, OnInterrupt onInterrupt = OnInterrupt::callAgain) {
    return systemCall(
        call, nullptr, [&](Fault) { return static_cast<long>(syscall()); }, onInterrupt);
}

}  // namespace chronofix::platform
