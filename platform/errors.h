// How every platform function reports a failure: the errno and the call that
// failed. The rest of the program turns it into a failure number, the one it
// records in ioFailure and ends the run with, here and nowhere else.
#pragma once

#include <cstdint>
#include <string>

#include "platform/seam.h"

namespace chronofix::platform {

// Why the platform itself refused a file, where the errno alone would not
// tell (the errno still gives the failure number).
enum class Refusal : std::uint8_t {
    none,
    notRegular,     // a directory, device, pipe or socket under the name (EISDIR)
    untrustedLink,  // a run as root met a symbolic link it does not follow (EACCES)
    replaced,       // the name no longer holds the file that was read (ESTALE)
    changed,        // the file that was read has been written since (ESTALE)
};

struct [[nodiscard]] SystemError {
    int error = 0;            // the errno; 0 when nothing failed
    Call call = Call::count;  // the call that failed
    // ENOENT on a name whose directory is missing too (see failedOnName).
    bool directoryMissing = false;
    Refusal refusal = Refusal::none;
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
