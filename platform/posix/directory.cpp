#include "platform/directory.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/regular.h"
#include "platform/seam.h"

namespace chronofix::platform {

// ==== The names in a directory ==================================================================
// A directory listing over opendir and readdir, every step through
// systemCall. readdir tells the end of the listing from a failure only by
// errno, so errno is cleared before each entry is read.
namespace {

CallResult openListing(const std::string& directory, DIR*& listing) {
    return callOn(Call::listDirectory, directory, [&] {
        listing = ::opendir(directory.c_str());
        return listing != nullptr ? 0 : -1;
    });
}

// `entry` is nullptr at the end of the listing.
CallResult readEntry(const std::string& directory, DIR* listing, const dirent*& entry) {
    return callOn(Call::listDirectory, directory, [&] {
        errno = 0;
        entry = ::readdir(listing);
        return entry != nullptr || errno == 0 ? 0 : -1;
    });
}

// The stream is gone whatever closedir reports, so it is never called twice;
// a close failed by the seam still gives the stream back.
CallResult closeListing(const std::string& directory, DIR* listing) {
    bool closed = false;
    CallResult result = callOn(
        Call::listDirectory, directory,
        [&] {
            closed = true;
            return ::closedir(listing);
        },
        OnInterrupt::done);
    if (!closed) (void)::closedir(listing);
    return result;
}

bool isSelfOrParent(std::string_view name) {
    return name == "." || name == "..";
}

SystemError readAll(const std::string& directory, DIR* listing, std::vector<std::string>& names,
                    std::vector<bool>& regular) {
    for (;;) {
        const dirent* entry = nullptr;
        if (SystemError failure = readEntry(directory, listing, entry).failure) return failure;
        if (entry == nullptr) return {};
        if (isSelfOrParent(entry->d_name)) continue;
        names.emplace_back(entry->d_name);
        regular.push_back(entry->d_type == DT_REG);
    }
}

// The directory itself is what is missing, not a file in it.
SystemError asMissingDirectory(SystemError failure) {
    if (failure.error == ENOENT || failure.error == ENOTDIR) failure.directoryMissing = true;
    return failure;
}

}  // namespace

SystemError listDirectory(const std::string& directory, std::vector<std::string>& names,
                          std::vector<bool>& regular) {
    names.clear();
    regular.clear();
    DIR* listing = nullptr;
    if (SystemError failure = openListing(directory, listing).failure)
        return asMissingDirectory(failure);
    SystemError failure = readAll(directory, listing, names, regular);
    SystemError closing = closeListing(directory, listing).failure;
    if (!failure) failure = closing;
    if (failure) {
        names.clear();
        regular.clear();
    }
    return failure;
}

SystemError listDirectory(const std::string& directory, std::vector<std::string>& names) {
    std::vector<bool> regular;
    return listDirectory(directory, names, regular);
}

// ==== The working directory =====================================================================
int changeDirectory(const std::string& path) {
    return callOn(Call::changeDirectory, path, [&] { return ::chdir(path.c_str()); }).failure.error;
}

std::string workingDirectory() {
    std::string name(4096, '\0');
    if (::getcwd(name.data(), name.size()) == nullptr) return ".";
    name.resize(name.find('\0'));
    return name;
}

std::string pathOfDirectory(Handle directory) {
    if (directory == currentDirectory) return workingDirectory();
    const std::string link = "/proc/self/fd/" + std::to_string(directory);
    char target[4096];
    CallResult got =
        callOn(Call::lookup, link, [&] { return ::readlink(link.c_str(), target, sizeof target); });
    if (got.failure || got.value <= 0 || got.value >= static_cast<long>(sizeof target)) return {};
    return {target, static_cast<std::size_t>(got.value)};
}

// ==== The lock of a directory ===================================================================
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

// The directory's access control list, as the extended attribute holds it:
// a header, then entries of a tag, a permission and an id. Empty when it has
// none (or its file system keeps none).
constexpr const char* accessList = "system.posix_acl_access";
constexpr std::size_t aclHeader = 4;
constexpr std::size_t aclEntry = 8;
constexpr std::uint16_t aclExecute = 1;

SystemError accessListOf(Handle directory, const std::string& path, std::string& list) {
    list.assign(64 * 1024, '\0');
    CallResult got = callOn(Call::attributes, path, [&] {
        return directory == currentDirectory
                   ? ::getxattr(".", accessList, list.data(), list.size())
                   : ::fgetxattr(directory, accessList, list.data(), list.size());
    });
    if (got.failure.error == ENODATA || got.failure.error == ENOTSUP) {
        list.clear();
        return {};
    }
    if (got.failure) return got.failure;
    list.resize(static_cast<std::size_t>(got.value));
    return {};
}

// Under an access control list the mode's group bits are its mask: the lock
// file gets the directory's list itself, without execute, so that exactly
// those who may write the directory (a user or group named in it included)
// may open it for writing, and a group that may only read it may not.
SystemError settleAccessList(Handle directory, Handle file, const std::string& path) {
    std::string list;
    if (SystemError failure = accessListOf(directory, path, list)) return failure;
    if (list.empty()) {
        SystemError failure = callOn(Call::attributes, path, [&] {
                                  return ::fremovexattr(file, accessList);
                              }).failure;
        return failure.error == ENODATA || failure.error == ENOTSUP ? SystemError{} : failure;
    }
    if (list.size() < aclHeader || (list.size() - aclHeader) % aclEntry != 0) return {};
    for (std::size_t at = aclHeader; at < list.size(); at += aclEntry) {
        // The permission follows the tag, little-endian as the kernel keeps it.
        list[at + 2] = static_cast<char>(list[at + 2] & ~aclExecute);
    }
    return callOn(Call::attributes, path,
                  [&] { return ::fsetxattr(file, accessList, list.data(), list.size(), 0); })
        .failure;
}

// A file system that keeps no owners or modes of its own (FAT) refuses to
// change them in one of these; there every file has what the mount gives.
bool keepsNoOwnersOrModes(int error) {
    return error == EPERM || error == ENOSYS || error == ENOTSUP || error == EOPNOTSUPP;
}

// A repair's failure, unless the file system keeps no such thing.
SystemError repair(const std::string& path, const std::function<int()>& call) {
    SystemError failure = callOn(Call::attributes, path, call).failure;
    return keepsNoOwnersOrModes(failure.error) ? SystemError{} : failure;
}

// A lock file of ours, or one we may put right: its owner and group those of
// the directory as far as the run may give them, its mode the directory's
// write classes. Only a regular file of one name is touched at all. A repair
// that fails is the lock's failure: a lock file left with another mode could
// keep a writer out, or let a reader hold every run back.
SystemError settle(Handle directoryHandle, Handle file, const std::string& path,
                   const struct stat& directory) {
    struct stat info {};
    if (SystemError failure =
            callOn(Call::status, path, [&] { return ::fstat(file, &info); }).failure)
        return failure;
    if (!S_ISREG(info.st_mode) || info.st_nlink != 1) return {oddLockFile, Call::lock};
    const bool mayChange = ::geteuid() == 0 || info.st_uid == ::geteuid();
    if (!mayChange) return {};
    if (::geteuid() == 0 && (info.st_uid != directory.st_uid || info.st_gid != directory.st_gid)) {
        if (SystemError failure =
                repair(path, [&] { return ::fchown(file, directory.st_uid, directory.st_gid); }))
            return failure;
    }
    const mode_t wanted = lockModeFor(directory);
    if ((info.st_mode & 07777) != wanted) {
        if (SystemError failure = repair(path, [&] { return ::fchmod(file, wanted); }))
            return failure;
    }
    return settleAccessList(directoryHandle, file, path);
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
    SystemError failure = settle(directory, file, path, info);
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

namespace chronofix::platform {

SystemError DirectoryLocks::lockGameDirectory(bool& heldElsewhere) {
    heldElsewhere = false;
    FileIdentity identity;
    std::uint32_t mode = 0;
    if (SystemError failure = identityOf(currentDirectory, identity, mode)) return failure;
    if (SystemError failure = lockCurrentDirectory(heldElsewhere)) return failure;
    gameDirectory_.push_back(identity);
    return {};
}

SystemError DirectoryLocks::held(Handle directory, bool& already, FileIdentity& identity) {
    std::uint32_t mode = 0;
    if (SystemError failure = identityOf(directory, identity, mode)) return failure;
    // The game directory is the run's own to lock (lockGameDirectory).
    FileIdentity current;
    if (SystemError failure = identityOf(currentDirectory, current, mode)) return failure;
    already = identity == current || std::find(gameDirectory_.begin(), gameDirectory_.end(),
                                               identity) != gameDirectory_.end();
    for (const auto& [locked, lock] : locks_) already = already || locked == identity;
    return {};
}

SystemError DirectoryLocks::lock(Handle directory, const std::string& path, bool& heldElsewhere) {
    heldElsewhere = false;
    bool already = false;
    FileIdentity identity;
    if (SystemError failure = held(directory, already, identity)) return failure;
    if (already) return {};
    DirectoryLock lock;
    if (SystemError failure = lock.take(directory, path, heldElsewhere)) return failure;
    locks_.emplace_back(identity, std::move(lock));
    return {};
}

}  // namespace chronofix::platform
