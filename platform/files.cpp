// Disk file services over POSIX. Each wrapper asks the fault seam before its
// system call; open, read and write are made again when a signal interrupts
// them, close never is (the handle is gone whatever close reports).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>

#include "platform/errors.h"
#include "platform/seam.h"

namespace chronofix::platform {

namespace {

// Makes `syscall` through the seam, again while it is interrupted. Returns its
// result, or -1 with the errno in `err`. The fault is handed on so that a
// write can honour a short-write fault.
template <typename Syscall>
long callRetrying(Call call, const char* path, int& err, Syscall syscall) {
    for (;;) {
        Fault fault = beforeCall(call, path);
        if (fault.error == EINTR) continue;
        if (fault.error != 0) {
            err = fault.error;
            return -1;
        }
        long result = syscall(fault);
        if (result >= 0) {
            err = 0;
            return result;
        }
        if (errno != EINTR) {
            err = errno;
            return -1;
        }
    }
}

// The directory part of a name ("" when the name has none).
std::string directoryOf(const std::string& name) {
    auto slash = name.find_last_of('/');
    if (slash == std::string::npos) return "";
    return slash == 0 ? "/" : name.substr(0, slash);
}

// ENOENT on an existing-file call: the file is missing (2), or the directory
// that should hold it is (3).
int notFoundNumber(const std::string& name) {
    std::string directory = directoryOf(name);
    if (directory.empty()) return 2;
    struct stat info {};
    int err = 0;
    long r = callRetrying(Call::status, directory.c_str(), err, [&](Fault) {
        return static_cast<long>(::stat(directory.c_str(), &info));
    });
    if (r < 0 || !S_ISDIR(info.st_mode)) return 3;
    return 2;
}

// The failure number of a call on a name.
int nameFailure(int err, Call call, const std::string& name) {
    if (err == ENOENT && call != Call::create) return notFoundNumber(name);
    return failureNumberOf(err, call);
}

int openWith(const std::string& name, Call call, int flags, Handle& handle) {
    int err = 0;
    long fd = callRetrying(call, name.c_str(), err, [&](Fault) {
        return static_cast<long>(::open(name.c_str(), flags | O_CLOEXEC, 0666));
    });
    if (fd < 0) {
        handle = noHandle;
        return nameFailure(err, call, name);
    }
    handle = static_cast<Handle>(fd);
    return 0;
}

// Takes the no-wait flag of the open off a device handle again: a status call
// of the handle.
long blockingReads(Handle handle, int& err) {
    return callRetrying(Call::status, nullptr, err, [&](Fault) {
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
int openExisting(const std::string& name, Handle& handle) {
    if (int number = openWith(name, Call::openRead, O_RDONLY | O_NONBLOCK, handle); number != 0)
        return number;
    struct stat info {};
    int err = 0;
    long r = callRetrying(Call::status, nullptr, err,
                          [&](Fault) { return static_cast<long>(::fstat(handle, &info)); });
    bool noFile = S_ISDIR(info.st_mode) || S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode);
    if (r == 0 && S_ISCHR(info.st_mode)) r = blockingReads(handle, err);
    if (r == 0 && !noFile) return 0;
    closeHandle(handle);
    handle = noHandle;
    return r == 0 ? failureNumberOf(EISDIR, Call::openRead) : failureNumberOf(err, Call::status);
}

int createOrTruncate(const std::string& name, Handle& handle) {
    return openWith(name, Call::create, O_WRONLY | O_CREAT | O_TRUNC, handle);
}

int readBlock(Handle handle, std::uint8_t* buffer, int size, int& got) {
    int err = 0;
    long n = callRetrying(Call::read, nullptr, err, [&](Fault) {
        return static_cast<long>(::read(handle, buffer, static_cast<std::size_t>(size)));
    });
    got = n < 0 ? 0 : static_cast<int>(n);
    return n < 0 ? failureNumberOf(err, Call::read) : 0;
}

int writeBlock(Handle handle, const std::uint8_t* buffer, int count, int& written) {
    written = 0;
    if (count <= 0) return 0;  // nothing to hand over: no call at all
    int err = 0;
    long n = callRetrying(Call::write, nullptr, err, [&](Fault fault) {
        std::size_t asked = static_cast<std::size_t>(fault.shortWrite ? count / 2 : count);
        return static_cast<long>(::write(handle, buffer, asked));
    });
    if (n < 0) return failureNumberOf(err, Call::write);
    written = static_cast<int>(n);
    return 0;
}

int closeHandle(Handle handle) {
    Fault fault = beforeCall(Call::close);
    if (fault.error != 0)
        return fault.error == EINTR ? 0 : failureNumberOf(fault.error, Call::close);
    if (::close(handle) == 0 || errno == EINTR) return 0;  // after EINTR the handle is closed too
    return failureNumberOf(errno, Call::close);
}

// A file the user may not write is read-only, and a read-only file is not
// deleted, although the directory would allow its unlinking.
int deleteByName(const std::string& name) {
    int err = 0;
    long r = callRetrying(Call::access, name.c_str(), err, [&](Fault) {
        return static_cast<long>(::faccessat(AT_FDCWD, name.c_str(), W_OK, AT_EACCESS));
    });
    if (r < 0) return nameFailure(err, Call::access, name);
    r = callRetrying(Call::unlink, name.c_str(), err,
                     [&](Fault) { return static_cast<long>(::unlink(name.c_str())); });
    return r < 0 ? nameFailure(err, Call::unlink, name) : 0;
}

bool isCharacterDevice(Handle handle) {
    struct stat info {};
    int err = 0;
    long r = callRetrying(Call::status, nullptr, err,
                          [&](Fault) { return static_cast<long>(::fstat(handle, &info)); });
    return r == 0 && S_ISCHR(info.st_mode);
}

}  // namespace chronofix::platform
