// What the Windows layer's files share: a Handle and the kernel handle it
// stands for, names as UTF-16, Windows errors as the errno of the same
// condition, and the one way a call passes the fault seam. For
// platform/windows/ and the tests of it only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/primitives.h"
#include "platform/regular.h"
#include "platform/seam.h"

namespace chronofix::platform {

// A kernel handle's value is 32 bits wide on 64-bit Windows too (the system
// guarantees it, so that 32-bit processes can share them) and never 0, 1 or
// 2, which stand for the standard handles.
HANDLE nativeOf(Handle handle);
Handle handleOf(HANDLE handle);

// The program's bytes (UTF-8) as a Windows name, and back. A name that is
// no UTF-8 names no file there: false.
bool wideName(const std::string& name, std::wstring& wide);
std::string narrowName(const wchar_t* wide);

// The errno the Linux layer gives for the condition a Windows error reports,
// so that the same failure number follows (platform/errors.cpp).
int errnoOf(DWORD error);
// A failed call: its errno, and ERROR_PATH_NOT_FOUND told as a missing
// directory (failure number 3), as failedOnName tells it on Linux.
SystemError failureOf(DWORD error, Call call);

// Whether `name`'s last part is one of the names Windows gives its devices
// in every directory (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with any
// extension, in any case, trailing spaces and dots ignored, and CONIN$ and
// CONOUT$): such a name is never opened, since it would open the device.
bool isReservedDeviceName(std::string_view name);

// A call through the fault seam: `call` is announced (a fault fails it with
// its errno, and the call is not made); `syscall` is handed the fault (for a
// short write) and returns whether it succeeded, GetLastError telling why
// not.
template <typename Syscall>
SystemError windowsCall(Call call, const char* path, Syscall syscall) {
    for (;;) {
        Fault fault = beforeCall(call, path);
        if (fault.error == EINTR) continue;
        if (fault.error != 0) return {fault.error, call};
        if (syscall(fault)) return {};
        return failureOf(::GetLastError(), call);
    }
}

// The layer reads no owners yet (an owner is a SID there): every file is
// taken as the run's own, and the run's user and group are this one number.
// Only the report runs on Windows, and it changes nothing.
constexpr OwnerId runOwner = 1000;

// The status of an open file in neutral terms; `owner` and `group` are
// runOwner.
FileStatus statusFrom(const BY_HANDLE_FILE_INFORMATION& info);

}  // namespace chronofix::platform
