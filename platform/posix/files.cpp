// Disk file services over POSIX. Every call goes through systemCall (but the
// close of a held handle, files.h): open, read and write are made again when a
// signal interrupts them, close never is (the handle is gone whatever close
// reports).
#include "platform/files.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>

#include "platform/regular.h"
#include "platform/seam.h"
#include "platform/workers.h"

namespace chronofix::platform {

namespace {

SystemError openWith(const std::string& name, Call call, int flags, Handle& handle) {
    CallResult opened =
        callOn(call, name, [&] { return ::open(name.c_str(), flags | O_CLOEXEC, 0666); });
    handle = opened.failure ? noHandle : static_cast<Handle>(opened.value);
    return failedOnName(opened.failure, name);
}

CallResult statusOf(Handle handle, struct stat& info) {
    return callOn(Call::status, [&] { return ::fstat(handle, &info); });
}

}  // namespace

// Only a regular file is opened: a directory, a device, a named pipe or a
// socket under the name is refused before any open (access denied, as a
// directory is on the PC), so that no read can wait on it for ever.
SystemError openExisting(const std::string& name, Handle& handle) {
    FoundFile found;
    SystemError failure = openRegular(name, found);
    handle = found.file;
    found.file = noHandle;
    return failure;
}

SystemError createOrTruncate(const std::string& name, Handle& handle) {
    return openWith(name, Call::create, O_WRONLY | O_CREAT | O_TRUNC, handle);
}

SystemError readBlock(Handle handle, std::uint8_t* buffer, int size, int& got) {
    CallResult read =
        callOn(Call::read, [&] { return ::read(handle, buffer, static_cast<std::size_t>(size)); });
    got = read.failure ? 0 : static_cast<int>(read.value);
    return read.failure;
}

SystemError readBlockAt(Handle handle, std::uint8_t* buffer, int size, std::uint64_t offset,
                        const std::string& name, int& got) {
    CallResult read = callOn(Call::read, name, [&] {
        return ::pread(handle, buffer, static_cast<std::size_t>(size), static_cast<off_t>(offset));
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
    return callOn(
               Call::close, [&] { return ::close(handle); }, OnInterrupt::done)
        .failure;
}

// A file the user may not write is read-only (as the look-up asked,
// regular.h askAccess), and a read-only file is not deleted, although the
// directory would allow its unlinking. A file without any write permission
// bit is read-only whoever asks, root too (its mode as found tells). The
// file is held across the unlink and freed on the workers while they may use
// threads.
SystemError deleteFound(const FoundFile& found, Freeing& freeing) {
    if (SystemError failure = refuseWriting(found)) return failure;
    Workers& workers = *freeing.workers_;
    Handle held = workers.mayUseThreads() ? holdFile(found.directory, found.base, freeing.ceiling_)
                                          : noHandle;
    CallResult step = callOn(Call::unlink, found.name,
                             [&] { return ::unlinkat(found.directory, found.base.c_str(), 0); });
    if (step.failure) {
        letGoNow(held);
    } else {
        letGoLater(held, workers);
    }
    return step.failure;
}

Freeing::Freeing(int ceiling)
    : workers_(std::make_unique<Workers>(Workers::threadsFor(AT_FDCWD))), ceiling_(ceiling) {}
Freeing::~Freeing() = default;

// The limit is read without the seam: it fails only for a resource that does
// not exist.
int handleCeiling() {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
    constexpr rlim_t most = 1 << 20;
    rlim_t half = limit.rlim_cur == RLIM_INFINITY ? most : limit.rlim_cur / 2;
    return static_cast<int>(std::min(half, most));
}

SystemError refuseReadOnlyMode(std::uint32_t mode) {
    if ((mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0) return {};
    return {EACCES, Call::access};
}

SystemError refuseWriting(const FoundFile& found) {
    return found.unwritable ? found.unwritable : refuseReadOnlyMode(found.mode);
}

bool isCharacterDevice(Handle handle) {
    struct stat info {};
    return !statusOf(handle, info).failure && S_ISCHR(info.st_mode);
}

SystemError writeAll(Handle fd, const char* bytes, std::size_t length, const char* path) {
    while (length > 0) {
        CallResult written = systemCall(Call::write, path, [&](Fault fault) {
            std::size_t asked = fault.shortWrite && length > 1 ? length / 2 : length;
            return static_cast<long>(::write(fd, bytes, asked));
        });
        if (written.failure) return written.failure;
        if (written.value == 0) return {EIO, Call::write};
        bytes += written.value;
        length -= static_cast<std::size_t>(written.value);
    }
    return {};
}

}  // namespace chronofix::platform
