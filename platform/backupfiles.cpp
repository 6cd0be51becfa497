/*
 * Puts files and symbolic links into a backup directory, with each failure handed back as a
 * SystemError. The handle that openBackupDirectory gives out is what the other calls work on. A
 * regular file is hard-linked first, and only when that cannot be done does the path go through
 * copyRegular, copyBytes and keepAttributes. Nothing is remembered between calls: the caller
 * carries the handle, the names kept so far and the `made` flag, and needs all three for
 * discardBackup, which closes the handle.
 */
#include "platform/backupfiles.h"
#include "platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/seam.h"

namespace chronofix::platform {
namespace {

// Reads blocks of 65536 bytes until a read gives 0, the end of the file. Only the bytes a read
// returned are written, so a short read is harmless: 150000 bytes can go as 65536, 65536 and
// 18928.
SystemError copyBytes(int from, int to, const std::string& name) {
    std::vector<char> block(1 << 16);
    for (;;) {
        CallResult got =
            callOn(Call::read, name, [&] { return ::read(from, block.data(), block.size()); });
        if (got.failure) return got.failure;
        if (got.value == 0) return {};
        SystemError failure =
            writeAll(to, block.data(), static_cast<std::size_t>(got.value), name.c_str());
        if (failure) return failure;
    }
}

// Owner and group first: a change of owner clears the set-user-ID and
// set-group-ID bits, which the mode then puts back. The times go last, after
// the last write.
SystemError keepAttributes(int to, const struct stat& info, const std::string& name) {
    SystemError failure = callOn(Call::attributes, name, [&] {
                              return ::fchown(to, info.st_uid, info.st_gid);
                          }).failure;
    if (!failure) {
        failure = callOn(Call::attributes, name, [&] {
                      // The mask drops the file type and keeps the permission, set-ID and sticky
                      // bits: 0100644 becomes 0644.
                      return ::fchmod(to, info.st_mode & 07777);
                  }).failure;
    }
    if (!failure) {
        const timespec times[2] = {info.st_atim, info.st_mtim};
        failure = callOn(Call::attributes, name, [&] { return ::futimens(to, times); }).failure;
    }
    // Flushed after the attributes, so that one fsync covers them as well as the contents.
    if (!failure) failure = callOn(Call::fsync, name, [&] { return ::fsync(to); }).failure;
    return failure;
}

SystemError copyRegular(const FoundFile& found, Handle backup, const std::string& name) {
    CallResult opened = callOn(Call::openRead, found.name, [&] {
        // O_NONBLOCK keeps the open from hanging if a FIFO now stands under the name; the type is
        // checked below, on the open handle.
        return ::openat(found.directory, found.base.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (opened.failure) return opened.failure;
    const int from = static_cast<int>(opened.value);
    struct stat info {};
    SystemError failure =
        callOn(Call::status, found.name, [&] { return ::fstat(from, &info); }).failure;
    // The name may have passed to another file since it was found; a different inode number ends
    // the copy with ESTALE before anything is created.
    if (!failure && (!S_ISREG(info.st_mode) || info.st_ino != found.identity.inode)) {
        failure = {ESTALE, Call::status};
    }
    if (!failure) {
        CallResult created = callOn(Call::create, name, [&] {
            // O_EXCL refuses a name already taken, and that failure skips the unlink below, so an
            // older backup file stays. Mode 0600 keeps other users out until keepAttributes sets
            // the final mode.
            return ::openat(backup, name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        });
        failure = created.failure;
        if (!failure) {
            const int to = static_cast<int>(created.value);
            failure = copyBytes(from, to, name);
            if (!failure) failure = keepAttributes(to, info, name);
            // A close can report a late write error, so it counts as a failure too, unless an
            // earlier one is already held.
            SystemError closed = closeHandle(to);
            if (!failure) failure = closed;
            // A copy cut short would pass for a backup: it goes.
            if (failure) (void)::unlinkat(backup, name.c_str(), 0);
        }
    }
    (void)closeHandle(from);
    return failure;
}

}  // namespace

SystemError openBackupDirectory(const std::string& path, bool lookOnly, Handle& directory,
                                bool& made, bool& untrusted) {
    made = false;
    untrusted = false;
    directory = noHandle;
    if (!lookOnly) {
        CallResult created =
            callOn(Call::create, path, [&] { return ::mkdir(path.c_str(), 0700); });
        // Set before the open and the checks, so a caller that gets a failure later still knows
        // there is a directory to remove.
        if (!created.failure) made = true;
        if (created.failure && created.failure.error != EEXIST) return created.failure;
    }
    CallResult opened = callOn(Call::openDirectory, path, [&] {
        return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (lookOnly && opened.failure.error == ENOENT) return {};
    // A symbolic link under the name: no directory of the run's own.
    if (opened.failure.error == ELOOP || opened.failure.error == ENOTDIR) {
        // This returns no failure and leaves `directory` at noHandle, so a caller has to look at
        // `untrusted` as well as at the result.
        untrusted = true;
        return {};
    }
    if (opened.failure) return opened.failure;
    // Given out before the checks below: the caller has a handle to close even when the lookup
    // fails or `untrusted` comes back true.
    directory = static_cast<Handle>(opened.value);
    struct stat info {};
    CallResult looked =
        callOn(Call::lookup, path, [&] { return ::fstat(static_cast<int>(directory), &info); });
    if (looked.failure) return looked.failure;
    // Judged on the open handle, not the path, so the answer is about the very directory that will
    // be used. Mode 0775 leaves the group's write bit and is untrusted; 0755 leaves nothing and
    // passes if the owner matches.
    untrusted = info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return {};
}

SystemError backupHolds(Handle directory, const std::string& name, bool& holds) {
    struct stat info {};
    CallResult looked = callOn(Call::lookup, name, [&] {
        return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
    });
    // False after any failure, so `holds` means something only when no failure is returned; a
    // missing name alone counts as a plain no.
    holds = !looked.failure;
    if (looked.failure.error == ENOENT) return {};
    return looked.failure;
}

SystemError keepRegular(const FoundFile& found, Handle backup, const std::string& name) {
    SystemError linked =
        callOn(Call::link, name, [&] {
            // A hard link shares the inode, so it preserves the old contents only while the game
            // file is replaced by a new one and not written in place. A taken name gives EEXIST,
            // which is returned and does not lead to a copy.
            return ::linkat(found.directory, found.base.c_str(), backup, name.c_str(), 0);
        }).failure;
    // Another file system (EXDEV), or a file a hard link may not be made to
    // by this user (EPERM under protected_hardlinks): a copy then.
    if (linked.error == EXDEV || linked.error == EPERM || linked.error == EMLINK) {
        return copyRegular(found, backup, name);
    }
    return linked;
}

SystemError keepLink(const std::string& name, Handle backup) {
    std::vector<char> target(4096);
    CallResult read = callOn(Call::resolve, name, [&] {
        return ::readlink(name.c_str(), target.data(), target.size());
    });
    if (read.failure) return read.failure;
    // readlink cuts a long target without saying so, so a full buffer is taken as cut: 4095 bytes
    // is the longest target accepted.
    if (static_cast<std::size_t>(read.value) >= target.size()) return {ENAMETOOLONG, Call::resolve};
    const std::string to(target.data(), static_cast<std::size_t>(read.value));
    return callOn(Call::link, name, [&] { return ::symlinkat(to.c_str(), backup, name.c_str()); })
        .failure;
}

SystemError syncBackup(Handle backup) {
    return callOn(Call::syncDirectory, "backup", [&] { return ::fsync(backup); }).failure;
}

void discardBackup(Handle backup, const std::vector<std::string>& kept, const std::string& path,
                   bool made) {
    // The names go before the directory, since rmdir removes only an empty one. `kept` must list
    // only names this run made, as whatever stands under them is unlinked. Failures are ignored.
    if (backup != noHandle) {
        for (const std::string& name : kept) {
            (void)callOn(Call::unlink, name, [&] { return ::unlinkat(backup, name.c_str(), 0); });
        }
        (void)closeHandle(backup);
    }
    if (made) (void)callOn(Call::unlink, path, [&] { return ::rmdir(path.c_str()); });
}

}  // namespace chronofix::platform
