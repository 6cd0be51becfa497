// Crash-safe replacement of a file. The new content goes to a temporary file
// created beside the file it replaces, in the directory that holds it
// (reached by the handle found when the file was read, so a link swapped
// meanwhile cannot send the rewrite elsewhere); only when that is whole, on
// the disk and closed, and the name still holds the file that was read, is it
// renamed over the original. A reader, a crash or a kill finds the old
// content or the new one, never a file cut short.
//
// The temporary file is named "." + the file's own name + ".chronofix-" and
// twelve random hexadecimal digits, created exclusively, so it can never be
// taken for a game file and cannot be guessed ahead. It is registered for
// cleanup before it is created and until it is renamed, so every kill that
// can be caught and the end of the run remove it.
#include "platform/replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/process.h"
#include "platform/syscall.h"

namespace chronofix::platform {

namespace {

// A name taken by chance is tried again with other random digits.
constexpr int nameAttempts = 8;
constexpr int randomBytes = 6;

struct Replacement {
    bool pending = false;
    Handle handle = noHandle;
    // The source's directory: the current one, or a handle of the
    // replacement's own (the source may be released before the run's end
    // removes a temporary file left pending).
    Handle directory = currentDirectory;
    std::string base;       // the replaced file's name in it
    std::string temporary;  // beside it
    FileIdentity identity;  // of the file that was read
};

Replacement current;
// The directories that received a rename since the last settleReplacements:
// the current one by a flag, any other by a handle of its own.
bool currentDirectoryRenamed = false;
std::vector<Handle> renamedDirectories;

// Makes `syscall` (a callable returning 0 or more, or -1 with errno) through
// the seam.
template <typename Syscall>
CallResult callOn(Call call, const std::string& path, Syscall syscall) {
    return systemCall(call, path.c_str(), [&](Fault) { return static_cast<long>(syscall()); });
}

SystemError randomName(const std::string& base, std::string& name) {
    std::uint8_t bytes[randomBytes];
    CallResult got =
        callOn(Call::random, base, [&] { return ::getrandom(bytes, sizeof bytes, 0); });
    if (got.failure) return got.failure;
    if (got.value != randomBytes) return {EIO, Call::random};
    constexpr char digits[] = "0123456789abcdef";
    name = temporaryPrefix(base);
    for (std::uint8_t b : bytes) {
        name += digits[b >> 4];
        name += digits[b & 0xF];
    }
    return {};
}

// The user must be allowed to write the file itself, not only its directory:
// a read-only file is refused before anything is written.
SystemError checkWritable(const FoundFile& source) {
    SystemError failure =
        callOn(Call::access, source.name, [&] {
            return ::faccessat(source.directory, source.base.c_str(), W_OK, AT_EACCESS);
        }).failure;
    return failure ? failure : refuseReadOnlyMode(source.mode);
}

SystemError holdDirectory(Handle directory, Handle& own) {
    own = directory;
    if (directory == currentDirectory) return {};
    CallResult copy =
        callOn(Call::openDirectory, ".", [&] { return ::fcntl(directory, F_DUPFD_CLOEXEC, 0); });
    if (!copy.failure) own = static_cast<Handle>(copy.value);
    return copy.failure;
}

void dropDirectory(Handle directory) {
    if (directory != currentDirectory) (void)closeHandle(directory);
}

void removeTemporary() {
    (void)callOn(Call::unlink, current.temporary,
                 [&] { return ::unlinkat(current.directory, current.temporary.c_str(), 0); });
    forgetTemporaryFile();
    dropDirectory(current.directory);
    current = Replacement{};
}

// Registered first, so that a kill between the create and the registration
// cannot leave the file behind.
SystemError createTemporary(const FoundFile& source, Handle directory, const std::string& name,
                            Handle& handle) {
    registerTemporaryFile(directory, name.c_str());
    CallResult created = callOn(Call::create, name, [&] {
        return ::openat(directory, name.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (created.failure) {
        forgetTemporaryFile();
        return created.failure;
    }
    handle = static_cast<Handle>(created.value);
    current = Replacement{true, handle, directory, source.base, name, source.identity};
    if (SystemError failure = copyAttributes(source, handle, name)) {
        // The directory handle stays the caller's to drop.
        (void)closeHandle(handle);
        handle = noHandle;
        (void)callOn(Call::unlink, name, [&] { return ::unlinkat(directory, name.c_str(), 0); });
        forgetTemporaryFile();
        current = Replacement{};
        return failure;
    }
    return {};
}

// Just before the rename: the name must still hold the file that was read.
SystemError checkStillTheSame() {
    struct stat info {};
    SystemError failure =
        callOn(Call::lookup, current.base, [&] {
            return ::fstatat(current.directory, current.base.c_str(), &info, AT_SYMLINK_NOFOLLOW);
        }).failure;
    FileIdentity now{static_cast<std::uint64_t>(info.st_dev),
                     static_cast<std::uint64_t>(info.st_ino)};
    if (failure.error != 0 && failure.error != ENOENT) return failure;
    if (!failure && now == current.identity) return {};
    SystemError replaced{ESTALE, Call::rename};
    replaced.refusal = Refusal::replaced;
    return replaced;
}

// Takes the replacement's own directory handle over until the flush.
void noteRenamedDirectory(Handle directory) {
    if (directory == currentDirectory) {
        currentDirectoryRenamed = true;
    } else {
        renamedDirectories.push_back(directory);
    }
}

// A file system that cannot flush a directory has still made the renames;
// the run is ending, so nothing is reported.
void syncDirectory(Handle directory) {
    (void)callOn(Call::syncDirectory, ".", [&] {
        int fd = directory == currentDirectory ? ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                               : directory;
        if (fd < 0) return -1;
        int result = ::fsync(fd);
        int err = errno;
        ::close(fd);
        errno = err;
        return result;
    });
}

}  // namespace

std::string temporaryPrefix(const std::string& base) {
    return "." + base + ".chronofix-";
}

SystemError beginReplacement(const FoundFile& source, Handle& handle) {
    handle = noHandle;
    if (current.pending) abandonReplacement(current.handle);
    if (source.file == noHandle) return {EBADF, Call::create};
    if (SystemError failure = checkWritable(source)) return failure;

    Handle directory = currentDirectory;
    if (SystemError failure = holdDirectory(source.directory, directory)) return failure;

    // Held so that a kill cannot fall between the create and the registration.
    holdSignals();
    SystemError failure{EEXIST, Call::create};
    for (int attempt = 0; attempt < nameAttempts && failure.error == EEXIST; ++attempt) {
        std::string name;
        failure = randomName(source.base, name);
        if (!failure) failure = createTemporary(source, directory, name, handle);
    }
    releaseSignals();
    if (failure && !current.pending) dropDirectory(directory);
    return failure;
}

SystemError commitReplacement(Handle handle) {
    if (!current.pending || handle != current.handle) return {EBADF, Call::close};
    // Without the flush a crash after the rename could leave an empty file.
    SystemError failure =
        callOn(Call::fsync, current.temporary, [&] { return ::fsync(handle); }).failure;
    if (failure) {
        abandonReplacement(handle);
        return failure;
    }
    failure = closeHandle(handle);
    current.handle = noHandle;
    if (!failure) failure = checkStillTheSame();
    if (failure) {
        removeTemporary();
        return failure;
    }
    holdSignals();
    failure = callOn(Call::rename, current.temporary, [&] {
                  return ::renameat(current.directory, current.temporary.c_str(), current.directory,
                                    current.base.c_str());
              }).failure;
    if (!failure) forgetTemporaryFile();
    releaseSignals();
    if (failure) {
        removeTemporary();
        return failure;
    }
    noteRenamedDirectory(current.directory);
    current = Replacement{};
    return {};
}

void abandonReplacement(Handle handle) {
    if (!current.pending) return;
    if (handle != noHandle && handle == current.handle) (void)closeHandle(handle);
    removeTemporary();
}

void settleReplacements() {
    if (current.pending) abandonReplacement(current.handle);
    if (currentDirectoryRenamed) syncDirectory(currentDirectory);
    for (Handle directory : renamedDirectories) syncDirectory(directory);
    currentDirectoryRenamed = false;
    renamedDirectories.clear();
}

}  // namespace chronofix::platform
