// Crash-safe replacement of a file. The new content goes to a temporary file
// created beside the file it replaces; only when that is whole, on the disk
// and closed is it renamed over the original, so a reader, a crash or a kill
// finds the old content or the new one, never a file cut short.
//
// The temporary file is named "." + the file's own name + ".chronofix-" + the
// process id (and a counter when that name is taken), so it can never be
// taken for a game file. Between its creation and its rename it is registered
// for cleanup, so SIGTERM, SIGHUP and the end of the run remove it.
#include "platform/replace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cleanup.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/syscall.h"

namespace chronofix::platform {

namespace {

// Another process may hold a leftover temporary name of ours (the same pid
// from an earlier boot); so many other names are tried before giving up.
constexpr int nameAttempts = 16;

struct Replacement {
    bool pending = false;
    Handle handle = noHandle;
    std::string target;     // the file that gets replaced, a symbolic link resolved
    std::string temporary;  // beside the target
};

Replacement current;
// The directories that received a rename since the last settleReplacements.
std::vector<std::string> renamedDirectories;

// Makes `syscall` (a callable returning 0 or -1 with errno) through the seam.
template <typename Syscall>
SystemError callOn(Call call, const std::string& path, Syscall syscall) {
    return systemCall(call, path.c_str(), [&](Fault) { return static_cast<long>(syscall()); })
        .failure;
}

// The directory that receives the rename of a file.
std::string directoryToSync(const std::string& target) {
    std::string directory = splitPath(target).directory;
    return directory.empty() ? "." : directory;
}

std::string temporaryName(const std::string& target, int attempt) {
    std::string base = "." + splitPath(target).base + ".chronofix-" +
                       std::to_string(static_cast<long>(::getpid()));
    if (attempt > 0) base += "-" + std::to_string(attempt);
    return siblingName(target, base);
}

// The file that is really replaced: `name` itself, or the file its symbolic
// link names (a rename over the link would replace the link). Fills `info`
// with that file's status; `exists` is false when there is no such file yet.
SystemError resolveTarget(const std::string& name, std::string& target, struct stat& info,
                          bool& exists) {
    target = name;
    exists = true;
    SystemError failure = callOn(Call::status, name, [&] { return ::lstat(name.c_str(), &info); });
    if (failure.error == ENOENT) {
        exists = false;
        return {};
    }
    if (failure || !S_ISLNK(info.st_mode)) return failure;
    char resolved[PATH_MAX];
    failure = callOn(Call::resolve, name,
                     [&] { return ::realpath(name.c_str(), resolved) != nullptr ? 0 : -1; });
    if (failure) return failure;
    target = resolved;
    return callOn(Call::status, target, [&] { return ::stat(target.c_str(), &info); });
}

// The user must be allowed to write the file itself, not only its directory:
// a read-only file is refused before anything is written. Only a regular
// file is replaced; a device or a directory under the name is refused too.
SystemError checkWritable(const std::string& target, const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return {EACCES, Call::access};
    return callOn(Call::access, target,
                  [&] { return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS); });
}

// Creates the temporary file exclusively and gives it the original's
// permission bits and, where allowed, its owner (so a run as another user
// does not take the game file away from the game): one step of the seam.
SystemError createTemporary(const std::string& path, const struct stat* original, Handle& handle) {
    int fd = -1;
    SystemError failure = callOn(Call::create, path, [&] {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, original ? 0600 : 0666);
        if (fd < 0 || original == nullptr) return fd < 0 ? -1 : 0;
        if (::fchmod(fd, original->st_mode & 07777) != 0) {
            int chmodErr = errno;
            ::close(fd);
            ::unlink(path.c_str());
            errno = chmodErr;
            return -1;
        }
        // Only root may give a file away; for anyone else this keeps the owner.
        (void)!::fchown(fd, original->st_uid, original->st_gid);
        return 0;
    });
    if (!failure) handle = fd;
    return failure;
}

void removeTemporary() {
    if (!deleteByName(current.temporary)) forgetTemporaryFile();
    current.pending = false;
    current.handle = noHandle;
}

void syncDirectory(const std::string& directory) {
    // A file system that cannot flush a directory has still made the renames;
    // the run is ending, so nothing is reported.
    (void)callOn(Call::syncDirectory, directory, [&] {
        int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        int result = ::fsync(fd);
        int err = errno;
        ::close(fd);
        errno = err;
        return result;
    });
}

}  // namespace

SystemError beginReplacement(const std::string& name, Handle& handle) {
    handle = noHandle;
    if (current.pending) abandonReplacement(current.handle);
    std::string target;
    struct stat info {};
    bool exists = false;
    SystemError failure = resolveTarget(name, target, info, exists);
    if (!failure && exists) failure = checkWritable(target, info);
    if (failure) return failure;

    // Held so that a kill cannot fall between the create and the registration.
    holdSignals();
    failure = {EEXIST, Call::create};
    std::string temporary;
    for (int attempt = 0; attempt < nameAttempts && failure.error == EEXIST; ++attempt) {
        temporary = temporaryName(target, attempt);
        failure = createTemporary(temporary, exists ? &info : nullptr, handle);
    }
    if (!failure) registerTemporaryFile(temporary.c_str());
    releaseSignals();
    if (failure) return failure;

    current = Replacement{true, handle, target, temporary};
    return {};
}

SystemError commitReplacement(Handle handle) {
    if (!current.pending || handle != current.handle) return {EBADF, Call::close};
    // Without the flush a crash after the rename could leave an empty file.
    SystemError failure = callOn(Call::fsync, current.temporary, [&] { return ::fsync(handle); });
    if (failure) {
        abandonReplacement(handle);
        return failure;
    }
    failure = closeHandle(handle);
    current.handle = noHandle;
    if (failure) {
        removeTemporary();
        return failure;
    }
    holdSignals();
    failure = callOn(Call::rename, current.temporary,
                     [&] { return ::rename(current.temporary.c_str(), current.target.c_str()); });
    if (!failure) {
        forgetTemporaryFile();
        current.pending = false;
    }
    releaseSignals();
    if (failure) {
        removeTemporary();
        return failure;
    }
    std::string directory = directoryToSync(current.target);
    bool known = false;
    for (const std::string& seen : renamedDirectories) known = known || seen == directory;
    if (!known) renamedDirectories.push_back(directory);
    return {};
}

void abandonReplacement(Handle handle) {
    if (!current.pending) return;
    if (handle != noHandle && handle == current.handle) (void)closeHandle(handle);
    removeTemporary();
}

void settleReplacements() {
    if (current.pending) abandonReplacement(current.handle);
    for (const std::string& directory : renamedDirectories) syncDirectory(directory);
    renamedDirectories.clear();
}

}  // namespace chronofix::platform
