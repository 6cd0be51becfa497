/*
 * Carries out small file system steps against a directory handle or an open file and returns the
 * error as a value. Results go out through reference parameters; a failed look-up, open or
 * duplication leaves the caller's status or handle as it was. Handles opened or copied here are
 * the caller's to close.
 */
#include "platform/primitives.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/status.h"
#include "platform/seam.h"

namespace chronofix::platform {
namespace {

int handleOf(Handle directory) {
    return directory == currentDirectory ? AT_FDCWD : directory;
}

// A pipe, socket or device matches no branch and keeps the default kind. The mask drops the type
// bits: mode 0100644 gives 0644, while set-user-ID, set-group-ID and sticky bits stay.
FileStatus statusFrom(const struct stat& info) {
    FileStatus status;
    if (S_ISREG(info.st_mode)) {
        status.kind = FileStatus::Kind::regular;
    } else if (S_ISDIR(info.st_mode)) {
        status.kind = FileStatus::Kind::directory;
    } else if (S_ISLNK(info.st_mode)) {
        status.kind = FileStatus::Kind::link;
    }
    status.identity = identityFrom(info);
    status.permissions = info.st_mode & 07777;
    status.owner = info.st_uid;
    status.group = info.st_gid;
    status.links = info.st_nlink;
    status.size = info.st_size;
    status.seconds = info.st_mtim.tv_sec;
    status.nanoseconds = info.st_mtim.tv_nsec;
    return status;
}

}  // namespace

// A link is described itself, not its target.
SystemError lookUpAt(Handle directory, const std::string& name, FileStatus& status) {
    struct stat info {};
    SystemError failure =
        callOn(Call::lookup, name, [&] {
            return ::fstatat(handleOf(directory), name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
        }).failure;
    if (!failure) status = statusFrom(info);
    return failure;
}

SystemError statusOf(Handle handle, const std::string& path, FileStatus& status) {
    struct stat info {};
    SystemError failure =
        callOn(Call::status, path, [&] { return ::fstat(handle, &info); }).failure;
    if (!failure) status = statusFrom(info);
    return failure;
}

// An existing name, even a dangling link, fails with EEXIST. The umask still takes bits away: 0666
// under 022 gives 0644, and setPermissions can set the exact mode afterwards.
SystemError createExclusiveAt(Handle directory, const std::string& name, std::uint32_t permissions,
                              Handle& handle) {
    CallResult created = callOn(Call::create, name, [&] {
        return ::openat(handleOf(directory), name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        static_cast<mode_t>(permissions));
    });
    if (!created.failure) handle = static_cast<Handle>(created.value);
    return created.failure;
}

// O_NONBLOCK lets the open of a pipe return without a writer. The kind is not checked here;
// statusOf on the handle tells it.
SystemError openReadingAt(Handle directory, const std::string& name, Handle& handle) {
    CallResult opened = callOn(Call::openRead, name, [&] {
        return ::openat(handleOf(directory), name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (!opened.failure) handle = static_cast<Handle>(opened.value);
    return opened.failure;
}

SystemError renameAt(Handle directory, const std::string& from, const std::string& to) {
    return callOn(Call::rename, from,
                  [&] {
                      return ::renameat(handleOf(directory), from.c_str(), handleOf(directory),
                                        to.c_str());
                  })
        .failure;
}

SystemError renameIfAbsentAt(Handle directory, const std::string& from, const std::string& to) {
    SystemError failure = callOn(Call::rename, from, [&] {
                              return ::renameat2(handleOf(directory), from.c_str(),
                                                 handleOf(directory), to.c_str(), RENAME_NOREPLACE);
                          }).failure;
    // Success and ordinary failures, EEXIST among them, end here; only the errors of an
    // unsupported flag or call go on.
    if (failure.error != EINVAL && failure.error != ENOSYS) return failure;
    // A file system that cannot rename without replacing.
    FileStatus status;
    // A name found is refused with the same EEXIST the flag would give. Only ENOENT leads to the
    // plain rename, as any other error leaves open whether the name is taken.
    failure = lookUpAt(directory, to, status);
    if (!failure) return {EEXIST, Call::rename};
    if (failure.error != ENOENT) return failure;
    return renameAt(directory, from, to);
}

SystemError removeAt(Handle directory, const std::string& name) {
    return callOn(Call::unlink, name,
                  [&] { return ::unlinkat(handleOf(directory), name.c_str(), 0); })
        .failure;
}

// An interrupted close is not repeated: Linux has already let go of the descriptor, and its number
// may by then belong to another file.
SystemError closeNamed(Handle handle, const std::string& path) {
    return callOn(
               Call::close, path, [&] { return ::close(handle); }, OnInterrupt::done)
        .failure;
}

// The copy shares the file offset with the original but has to be closed on its own.
SystemError duplicateHandle(Handle handle, const std::string& path, Handle& copy) {
    CallResult copied =
        callOn(Call::openDirectory, path, [&] { return ::fcntl(handle, F_DUPFD_CLOEXEC, 0); });
    if (!copied.failure) copy = static_cast<Handle>(copied.value);
    return copied.failure;
}

SystemError randomBytes(void* bytes, std::size_t count, const std::string& path) {
    CallResult got = callOn(Call::random, path, [&] { return ::getrandom(bytes, count, 0); });
    if (got.failure) return got.failure;
    // The caller gets the whole count or a failure, never a part reported as success.
    if (got.value != static_cast<long>(count)) return {EIO, Call::random};
    return {};
}

// The handle's own offset does not move. One call may give fewer bytes than asked, so the end of
// the file is shown by `got` at 0 without a failure, for a count above 0.
SystemError readAt(Handle handle, const std::string& path, void* bytes, std::size_t count,
                   std::uint64_t offset, std::size_t& got) {
    got = 0;
    CallResult read = callOn(Call::read, path, [&] {
        return ::pread(handle, bytes, count, static_cast<off_t>(offset));
    });
    if (!read.failure) got = static_cast<std::size_t>(read.value);
    return read.failure;
}

// Linux may clear the set-user-ID and set-group-ID bits when the owner changes, so a mode that
// holds them has to be set after this call.
SystemError setOwner(Handle handle, const std::string& path, std::uint32_t owner,
                     std::uint32_t group) {
    return callOn(Call::attributes, path, [&] { return ::fchown(handle, owner, group); }).failure;
}

SystemError setPermissions(Handle handle, const std::string& path, std::uint32_t permissions) {
    return callOn(Call::attributes, path,
                  [&] { return ::fchmod(handle, static_cast<mode_t>(permissions)); })
        .failure;
}

NewFileDefaults newFileDefaultsOfCurrentDirectory() {
    NewFileDefaults made;
    struct stat info {};
    if (::stat(".", &info) != 0) return made;
    // A directory with the set-group-ID bit hands its own group to new files; otherwise they get
    // the process's effective group.
    made.group = (info.st_mode & S_ISGID) != 0 ? info.st_gid : ::getegid();
    if (::getxattr(".", "system.posix_acl_default", nullptr, 0) >= 0) return made;
    // ENODATA means that no default ACL is set, the other two that the system has no support for
    // one. After any other error an ACL cannot be ruled out, and the field becomes true.
    made.defaultAcl = errno != ENODATA && errno != ENOTSUP && errno != ENOSYS;
    return made;
}

}  // namespace chronofix::platform
