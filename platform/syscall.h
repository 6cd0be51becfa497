// The one way the platform layer makes a system call. The call is first
// announced to the fault seam, which counts it and may fail it; a fault is
// taken as the call's own failure, and the call is then not made. A call that
// a signal interrupts, by a fault or for real, is made again, seam and all.
#pragma once

#include <cerrno>
#include <cstddef>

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

// Writes all `length` bytes to `fd` in as many calls as it takes, each a
// Call::write about `path` (nullptr for a handle). A short-write fault halves
// one call but still writes a byte, so the writing goes on. Stops at the
// first failure; a write that takes nothing fails as EIO.
SystemError writeAll(int fd, const char* bytes, std::size_t length, const char* path);

}  // namespace chronofix::platform
