// Disk file services over Win32: ReadFile and WriteFile on a Handle, each
// call through the fault seam. Files are opened by platform/windows/regular.cpp.
#include "platform/files.h"

#include <sys/stat.h>

#include "platform/windows/native.h"

namespace chronofix::platform {

// Only a regular file is opened, as on Linux (regular.h).
SystemError openExisting(const std::string& name, Handle& handle) {
    FoundFile found;
    SystemError failure = openRegular(name, found);
    handle = found.file;
    found.file = noHandle;
    return failure;
}

SystemError readBlock(Handle handle, std::uint8_t* buffer, int size, int& got) {
    DWORD read = 0;
    SystemError failure = windowsCall(Call::read, nullptr, [&](Fault) {
        if (::ReadFile(nativeOf(handle), buffer, static_cast<DWORD>(size), &read, nullptr))
            return true;
        // The writer of a pipe has gone: the end of the data, as on Linux.
        if (::GetLastError() != ERROR_BROKEN_PIPE) return false;
        read = 0;
        return true;
    });
    got = failure ? 0 : static_cast<int>(read);
    return failure;
}

SystemError readBlockAt(Handle handle, std::uint8_t* buffer, int size, std::uint64_t offset,
                        const std::string& name, int& got) {
    DWORD read = 0;
    SystemError failure = windowsCall(Call::read, name.c_str(), [&](Fault) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        if (::ReadFile(nativeOf(handle), buffer, static_cast<DWORD>(size), &read, &at)) return true;
        // Reading at or past the end is no failure: nothing more is there.
        if (::GetLastError() != ERROR_HANDLE_EOF) return false;
        read = 0;
        return true;
    });
    got = failure ? 0 : static_cast<int>(read);
    return failure;
}

SystemError writeBlock(Handle handle, const std::uint8_t* buffer, int count, int& written) {
    written = 0;
    if (count <= 0) return {};  // nothing to hand over: no call at all
    DWORD wrote = 0;
    SystemError failure = windowsCall(Call::write, nullptr, [&](Fault fault) {
        const int asked = fault.shortWrite ? count / 2 : count;
        return ::WriteFile(nativeOf(handle), buffer, static_cast<DWORD>(asked), &wrote, nullptr) !=
               0;
    });
    if (!failure) written = static_cast<int>(wrote);
    return failure;
}

SystemError writeAll(Handle handle, const char* bytes, std::size_t length, const char* path) {
    while (length > 0) {
        DWORD wrote = 0;
        SystemError failure = windowsCall(Call::write, path, [&](Fault fault) {
            std::size_t asked = fault.shortWrite && length > 1 ? length / 2 : length;
            if (asked > 1u << 30) asked = 1u << 30;
            return ::WriteFile(nativeOf(handle), bytes, static_cast<DWORD>(asked), &wrote,
                               nullptr) != 0;
        });
        if (failure) return failure;
        if (wrote == 0) return {EIO, Call::write};
        bytes += wrote;
        length -= wrote;
    }
    return {};
}

// The standard handles stay open to the end of the process: standard output
// and error may be one console handle, and the notes that the end writes to
// standard error come after standard output's close. Every byte has gone
// out with its WriteFile already, so nothing is lost by not closing them.
SystemError closeHandle(Handle handle) {
    return windowsCall(Call::close, nullptr, [&](Fault) {
        if (handle == standardInputHandle || handle == standardOutputHandle ||
            handle == standardErrorHandle)
            return true;
        return ::CloseHandle(nativeOf(handle)) != 0;
    });
}

// Windows sets no small limit on a process's handles (some sixteen million):
// the figure is the Linux layer's own ceiling, so a pile of held handles is
// bounded the same way.
int handleCeiling() {
    return 1 << 20;
}

SystemError refuseReadOnlyMode(std::uint32_t mode) {
    if ((mode & (S_IWUSR | (S_IWUSR >> 3) | (S_IWUSR >> 6))) != 0) return {};
    return {EACCES, Call::access};
}

SystemError refuseWriting(const FoundFile& found) {
    return found.unwritable ? found.unwritable : refuseReadOnlyMode(found.mode);
}

bool isCharacterDevice(Handle handle) {
    return ::GetFileType(nativeOf(handle)) == FILE_TYPE_CHAR;
}

}  // namespace chronofix::platform
