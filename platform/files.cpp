// Disk file services over POSIX. Every call goes through systemCall: open,
// read and write are made again when a signal interrupts them, close never is
// (the handle is gone whatever close reports).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/syscall.h"

namespace chronofix::platform {

namespace {

SystemError openWith(const std::string& name, Call call, int flags, Handle& handle) {
    CallResult opened = systemCall(call, name.c_str(), [&](Fault) {
        return static_cast<long>(::open(name.c_str(), flags | O_CLOEXEC, 0666));
    });
    handle = opened.failure ? noHandle : static_cast<Handle>(opened.value);
    return failedOnName(opened.failure, name);
}

CallResult statusOf(Handle handle, struct stat& info) {
    return systemCall(Call::status, nullptr,
                      [&](Fault) { return static_cast<long>(::fstat(handle, &info)); });
}

// Takes the no-wait flag of the open off a device handle again: a status call
// of the handle.
CallResult blockingReads(Handle handle) {
    return systemCall(Call::status, nullptr, [&](Fault) {
        int flags = ::fcntl(handle, F_GETFL);
        if (flags < 0) return -1L;
        return static_cast<long>(::fcntl(handle, F_SETFL, flags & ~O_NONBLOCK));
    });
}

}  // namespace

// A directory opens for reading on the host but is no file: access denied,
// as on the PC. A named pipe or a socket is no file either; it is opened
// without waiting (an open of a pipe for reading would otherwise wait for a
// writer for ever) and refused the same way. A character device keeps
// blocking reads, like the standard input.
SystemError openExisting(const std::string& name, Handle& handle) {
    if (SystemError failure = openWith(name, Call::openRead, O_RDONLY | O_NONBLOCK, handle))
        return failure;
    struct stat info {};
    CallResult status = statusOf(handle, info);
    bool noFile = S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    if (!status.failure && S_ISCHR(info.st_mode)) status = blockingReads(handle);
    if (!status.failure && !noFile) return {};
    (void)closeHandle(handle);
    handle = noHandle;
    return status.failure ? status.failure : SystemError{EISDIR, Call::openRead};
}

SystemError createOrTruncate(const std::string& name, Handle& handle) {
    return openWith(name, Call::create, O_WRONLY | O_CREAT | O_TRUNC, handle);
}

SystemError readBlock(Handle handle, std::uint8_t* buffer, int size, int& got) {
    CallResult read = systemCall(Call::read, nullptr, [&](Fault) {
        return static_cast<long>(::read(handle, buffer, static_cast<std::size_t>(size)));
    });
    got = read.failure ? 0 : static_cast<int>(read.value);
    return read.failure;
}

SystemError writeBlock(Handle handle, const std::uint8_t* buffer, int count, int& written) {
    written = 0;
    if (count <= 0) return {};  // nothing to hand over: no call at all
    CallResult write = systemCall(Call::write, nullptr, [&](Fault fault) {
        std::size_t asked = static_cast<std::size_t>(fault.shortWrite ? count / 2 : count);
        return static_cast<long>(::write(handle, buffer, asked));
    });
    if (!write.failure) written = static_cast<int>(write.value);
    return write.failure;
}

SystemError closeHandle(Handle handle) {
    return systemCall(
               Call::close, nullptr, [&](Fault) { return static_cast<long>(::close(handle)); },
               OnInterrupt::done)
        .failure;
}

// A file the user may not write is read-only, and a read-only file is not
// deleted, although the directory would allow its unlinking.
SystemError deleteByName(const std::string& name) {
    CallResult step = systemCall(Call::access, name.c_str(), [&](Fault) {
        return static_cast<long>(::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS));
    });
    if (!step.failure) {
        step = systemCall(Call::unlink, name.c_str(),
                          [&](Fault) { return static_cast<long>(::unlink(name.c_str())); });
    }
    return failedOnName(step.failure, name);
}

bool isCharacterDevice(Handle handle) {
    struct stat info {};
    return !statusOf(handle, info).failure && S_ISCHR(info.st_mode);
}

}  // namespace chronofix::platform
