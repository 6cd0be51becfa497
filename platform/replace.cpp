// Crash-safe replacement of a file. The new content goes to a temporary file
// created beside the file it replaces; only when that is whole, on the disk
// and closed is it renamed over the original, so a reader, a crash or a kill
// finds the old content or the new one, never a file cut short.
//
// The temporary file is named "." + the file's own name + ".chronofix-" + the
// process id (and a counter when that name is taken), so it can never be
// taken for a game file. Between its creation and its rename it is registered
// for cleanup, so SIGTERM, SIGHUP and the end of the run remove it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/cleanup.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/seam.h"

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

// Makes `syscall` (a callable returning 0 or -1 with errno) through the seam,
// again while it is interrupted. Returns 0 or the errno.
template <typename Syscall>
int guarded(Call call, const char* path, Syscall syscall) {
    for (;;) {
        Fault fault = beforeCall(call, path);
        if (fault.error == EINTR) continue;
        if (fault.error != 0) return fault.error;
        if (syscall() == 0) return 0;
        if (errno != EINTR) return errno != 0 ? errno : EIO;
    }
}

// The directory part of a name with its slash ("" when there is none).
std::string directoryPrefix(const std::string& name) {
    auto slash = name.find_last_of('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

std::string baseName(const std::string& name) {
    auto slash = name.find_last_of('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string directoryToSync(const std::string& target) {
    std::string prefix = directoryPrefix(target);
    if (prefix.empty()) return ".";
    return prefix.size() == 1 ? prefix : prefix.substr(0, prefix.size() - 1);
}

std::string temporaryName(const std::string& target, int attempt) {
    std::string name = directoryPrefix(target) + "." + baseName(target) + ".chronofix-" +
                       std::to_string(static_cast<long>(::getpid()));
    if (attempt > 0) name += "-" + std::to_string(attempt);
    return name;
}

// The file that is really replaced: `name` itself, or the file its symbolic
// link names (a rename over the link would replace the link). Fills `info`
// with that file's status; `exists` is false when there is no such file yet.
int resolveTarget(const std::string& name, std::string& target, struct stat& info, bool& exists) {
    target = name;
    exists = true;
    int err = guarded(Call::status, name.c_str(), [&] { return ::lstat(name.c_str(), &info); });
    if (err == ENOENT) {
        exists = false;
        return 0;
    }
    if (err != 0) return failureNumberOf(err, Call::status);
    if (!S_ISLNK(info.st_mode)) return 0;
    char resolved[PATH_MAX];
    err = guarded(Call::resolve, name.c_str(),
                  [&] { return ::realpath(name.c_str(), resolved) != nullptr ? 0 : -1; });
    if (err != 0) return failureNumberOf(err, Call::resolve);
    target = resolved;
    err = guarded(Call::status, target.c_str(), [&] { return ::stat(target.c_str(), &info); });
    return failureNumberOf(err, Call::status);
}

// The user must be allowed to write the file itself, not only its directory:
// a read-only file is refused before anything is written. Only a regular
// file is replaced; a device or a directory under the name is refused too.
int checkWritable(const std::string& target, const struct stat& info) {
    if (!S_ISREG(info.st_mode)) return failureNumberOf(EACCES, Call::access);
    int err = guarded(Call::access, target.c_str(),
                      [&] { return ::faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS); });
    return failureNumberOf(err, Call::access);
}

// Creates the temporary file exclusively and gives it the original's
// permission bits and, where allowed, its owner (so a run as another user
// does not take the game file away from the game): one step of the seam.
// Returns 0 or the errno.
int createTemporary(const std::string& path, const struct stat* original, Handle& handle) {
    int fd = -1;
    int err = guarded(Call::create, path.c_str(), [&] {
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
    if (err == 0) handle = fd;
    return err;
}

void removeTemporary() {
    if (deleteByName(current.temporary) == 0) forgetTemporaryFile();
    current.pending = false;
    current.handle = noHandle;
}

void syncDirectory(const std::string& directory) {
    // A file system that cannot flush a directory has still made the renames;
    // the run is ending, so nothing is reported.
    (void)guarded(Call::syncDirectory, directory.c_str(), [&] {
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

int beginReplacement(const std::string& name, Handle& handle) {
    handle = noHandle;
    if (current.pending) abandonReplacement(current.handle);
    std::string target;
    struct stat info {};
    bool exists = false;
    int number = resolveTarget(name, target, info, exists);
    if (number == 0 && exists) number = checkWritable(target, info);
    if (number != 0) return number;

    // Held so that a kill cannot fall between the create and the registration.
    holdSignals();
    int err = EEXIST;
    std::string temporary;
    for (int attempt = 0; attempt < nameAttempts && err == EEXIST; ++attempt) {
        temporary = temporaryName(target, attempt);
        err = createTemporary(temporary, exists ? &info : nullptr, handle);
    }
    if (err == 0) registerTemporaryFile(temporary.c_str());
    releaseSignals();
    if (err != 0) return failureNumberOf(err, Call::create);

    current = Replacement{true, handle, target, temporary};
    return 0;
}

int commitReplacement(Handle handle) {
    if (!current.pending || handle != current.handle) return failureNumberOf(EBADF, Call::close);
    // Without the flush a crash after the rename could leave an empty file.
    int err = guarded(Call::fsync, current.temporary.c_str(), [&] { return ::fsync(handle); });
    if (err != 0) {
        abandonReplacement(handle);
        return failureNumberOf(err, Call::fsync);
    }
    int number = closeHandle(handle);
    current.handle = noHandle;
    if (number != 0) {
        removeTemporary();
        return number;
    }
    holdSignals();
    err = guarded(Call::rename, current.temporary.c_str(),
                  [&] { return ::rename(current.temporary.c_str(), current.target.c_str()); });
    if (err == 0) {
        forgetTemporaryFile();
        current.pending = false;
    }
    releaseSignals();
    if (err != 0) {
        removeTemporary();
        return failureNumberOf(err, Call::rename);
    }
    std::string directory = directoryToSync(current.target);
    bool known = false;
    for (const std::string& seen : renamedDirectories) known = known || seen == directory;
    if (!known) renamedDirectories.push_back(directory);
    return 0;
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
