// The one way the platform layer makes a system call, header only. The call
// is first announced to the fault seam, which counts it and may fail it; a fault is
// taken as the call's own failure, and the call is then not made. A call that
// a signal interrupts, by a fault or for real, is made again, seam and all.
#pragma once

#include <cerrno>
#include <string>

#include "platform/errors.h"
#include "platform/seam.h"

namespace chronofix::platform {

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
