#include "platform/lock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/syscall.h"

namespace chronofix::platform {

namespace {

int handleOf(Handle directory) {
    return directory == currentDirectory ? AT_FDCWD : directory;
}

// Read and write for each class whose write bit the directory has.
mode_t lockModeFor(const struct stat& directory) {
    mode_t mode = 0;
    if (directory.st_mode & S_IWUSR) mode |= S_IRUSR | S_IWUSR;
    if (directory.st_mode & S_IWGRP) mode |= S_IRGRP | S_IWGRP;
    if (directory.st_mode & S_IWOTH) mode |= S_IROTH | S_IWOTH;
    return mode;
}

// A lock file of ours, or one we may put right: its owner and group those of
// the directory as far as the run may give them, its mode the directory's
// write classes. Only a regular file of one name is touched at all.
SystemError settle(Handle file, const std::string& path, const struct stat& directory) {
    struct stat info {};
    if (SystemError failure =
            callOn(Call::status, path, [&] { return ::fstat(file, &info); }).failure)
        return failure;
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return {oddLockFile, Call::lock};
    const bool mayChange = ::geteuid() == 0 || info.st_uid == ::geteuid();
    if (!mayChange) return {};
    if (::geteuid() == 0 && (info.st_uid != directory.st_uid || info.st_gid != directory.st_gid))
        (void)callOn(Call::attributes, path,
                     [&] { return ::fchown(file, directory.st_uid, directory.st_gid); });
    const mode_t wanted = lockModeFor(directory);
    if ((info.st_mode & 07777) != wanted)
        (void)callOn(Call::attributes, path, [&] { return ::fchmod(file, wanted); });
    return {};
}

}  // namespace

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : file_(std::exchange(other.file_, noHandle)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
    if (this != &other) {
        if (file_ != noHandle) (void)closeHandle(file_);
        file_ = std::exchange(other.file_, noHandle);
    }
    return *this;
}

DirectoryLock::~DirectoryLock() {
    if (file_ != noHandle) (void)closeHandle(file_);
}

SystemError DirectoryLock::take(Handle directory, const std::string& path, bool& heldElsewhere) {
    heldElsewhere = false;
    const int at = handleOf(directory);
    struct stat info {};
    if (SystemError failure =
            callOn(Call::lookup, path, [&] { return ::fstatat(at, ".", &info, 0); }).failure)
        return failure;
    // Made with no permission at all and given its mode once it is settled,
    // so that nobody opens it in between.
    CallResult opened = callOn(Call::lock, path, [&] {
        return ::openat(at, lockFileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        0);
    });
    if (opened.failure.error == ELOOP || opened.failure.error == EISDIR ||
        opened.failure.error == ENXIO)
        return {oddLockFile, Call::lock};
    if (opened.failure) return opened.failure;
    const auto file = static_cast<Handle>(opened.value);
    SystemError failure = settle(file, path, info);
    if (!failure) {
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        failure =
            callOn(Call::lock, path, [&] { return ::fcntl(file, F_OFD_SETLK, &whole); }).failure;
        if (failure.error == EAGAIN || failure.error == EACCES) {
            heldElsewhere = true;
            failure.error = EWOULDBLOCK;
        }
    }
    if (failure) {
        (void)closeHandle(file);
        return failure;
    }
    if (file_ != noHandle) (void)closeHandle(file_);
    file_ = file;
    return {};
}

SystemError lockCurrentDirectory(bool& heldElsewhere) {
    DirectoryLock lock;
    SystemError failure = lock.take(currentDirectory, ".", heldElsewhere);
    if (!failure) lock.keepUntilTheEnd();
    return failure;
}

}  // namespace chronofix::platform
