// How every platform function reports a failure: the errno and the call that
// failed. The rest of the program turns it into a failure number, the one it
// records in ioFailure and ends the run with, here and nowhere else.
#pragma once

#include <string>

#include "platform/seam.h"

namespace chronofix::platform {

struct [[nodiscard]] SystemError {
    int error = 0;            // the errno; 0 when nothing failed
    Call call = Call::count;  // the call that failed
    // ENOENT on a name whose directory is missing too (see failedOnName).
    bool directoryMissing = false;
    explicit operator bool() const { return error != 0; }
};

// 0 for no failure. `call` tells a write from the other calls: ENOSPC and
// EDQUOT on a write are a full disk (101), and an I/O error is told apart by
// direction.
int failureNumberOf(const SystemError& failure);

// Completes the failure of a call about an existing file by name (open,
// access, unlink): there ENOENT means that the file is missing or that the
// directory that should hold it is, and a status call of the directory,
// made at once while the names are as they were, tells which.
SystemError failedOnName(SystemError failure, const std::string& name);

}  // namespace chronofix::platform
