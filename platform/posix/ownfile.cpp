/*
 * Reads, replaces and removes whole files by name, taking the current directory for the one that
 * holds them. A read goes through one descriptor, whose status decides whether the content is
 * loaded. A replacement is written under a fresh random name, synced and renamed over the old
 * file, and then the directory is synced, so a reader finds either the old content or the new.
 */
#include "platform/ownfile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/files.h"
#include "platform/names.h"
#include "platform/seam.h"

namespace chronofix::platform {
namespace {

// A temporary name of the update's kind (journal.h), which the next run's
// clean-up knows: what a kill leaves under it does not stay.
SystemError newName(const std::string& name, std::string& fresh) {
    // Each byte gives two hex digits, high half first: 0x3f adds 3, then f. The digit count
    // therefore has to be even.
    std::uint8_t bytes[temporaryRandomDigits / 2];
    CallResult got =
        callOn(Call::random, name, [&] { return ::getrandom(bytes, sizeof bytes, 0); });
    if (got.failure) return got.failure;
    // After a short answer the rest of the array would be uninitialised.
    if (got.value != static_cast<long>(sizeof bytes)) return {EIO, Call::random};
    constexpr char digits[] = "0123456789abcdef";
    fresh = temporaryPrefix(name);
    for (std::uint8_t b : bytes) {
        fresh += digits[b >> 4];
        fresh += digits[b & 0xF];
    }
    return {};
}

// The bound is inclusive: with a bound of 100, a file of 100 bytes is regular and one of 101 is
// too large.
OwnFile::Kind kindOf(const struct stat& info, std::size_t bound) {
    if (S_ISLNK(info.st_mode)) return OwnFile::Kind::link;
    if (!S_ISREG(info.st_mode)) return OwnFile::Kind::other;
    if (info.st_size < 0 || static_cast<std::size_t>(info.st_size) > bound) {
        return OwnFile::Kind::tooLarge;
    }
    return OwnFile::Kind::regular;
}

// Reads at most `bound` bytes and one more, which tells a file that grew
// since its status was read.
SystemError readBounded(int fd, const std::string& name, std::size_t bound, OwnFile& file) {
    // With a bound of 100 this holds 101 bytes, and filling the last one proves the file too long.
    // The bound must stay below the largest size_t, where the sum would wrap to 0.
    std::string bytes(bound + 1, '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        CallResult read = callOn(
            Call::read, name, [&] { return ::read(fd, bytes.data() + got, bytes.size() - got); });
        if (read.failure) return read.failure;
        if (read.value == 0) break;
        got += static_cast<std::size_t>(read.value);
    }
    if (got > bound) {
        file.kind = OwnFile::Kind::tooLarge;
        return {};
    }
    file.content = bytes.substr(0, got);
    return {};
}

// The sync comes last so that it covers the new owner as well as the bytes.
SystemError writeAndKeep(int fd, const std::string& fresh, const std::string& content,
                         const std::optional<OwnerAndGroup>& keeper) {
    SystemError failure = writeAll(fd, content.data(), content.size(), fresh.c_str());
    if (failure) return failure;
    if (keeper) {
        failure = callOn(Call::attributes, fresh, [&] {
                      return ::fchown(fd, keeper->owner, keeper->group);
                  }).failure;
        if (failure) return failure;
    }
    return callOn(Call::fsync, fresh, [&] { return ::fsync(fd); }).failure;
}

// A rename changes the directory, which a sync of the file itself does not cover.
SystemError syncCurrentDirectory() {
    CallResult opened = callOn(Call::openDirectory, ".",
                               [] { return ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (opened.failure) return opened.failure;
    const int fd = static_cast<int>(opened.value);
    SystemError failure = callOn(Call::syncDirectory, ".", [&] { return ::fsync(fd); }).failure;
    SystemError closed = closeHandle(fd);
    return failure ? failure : closed;
}

}  // namespace

// A missing name, a link, another kind and an oversized file all return success, so the caller has
// to look at `file.kind` before using the content.
SystemError readOwnFile(const std::string& name, std::size_t bound, OwnFile& file) {
    file = OwnFile{};
    // A link is refused by the open itself (ELOOP), a FIFO opens without
    // waiting for a writer; only the status decides whether it is read.
    CallResult opened = callOn(Call::openRead, name, [&] {
        return ::open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (opened.failure.error == ENOENT) return {};
    if (opened.failure.error == ELOOP) {
        file.kind = OwnFile::Kind::link;
        return {};
    }
    if (opened.failure) return opened.failure;
    const int fd = static_cast<int>(opened.value);
    struct stat info {};
    SystemError failure = callOn(Call::status, name, [&] { return ::fstat(fd, &info); }).failure;
    if (!failure) {
        file.kind = kindOf(info, bound);
        file.owner = info.st_uid;
        file.links = info.st_nlink;
    }
    if (!failure && file.kind == OwnFile::Kind::regular)
        failure = readBounded(fd, name, bound, file);
    SystemError closed = closeHandle(fd);
    return failure ? failure : closed;
}

// Until the rename succeeds the old file is untouched. A failure of the directory sync comes
// later: the new content is then already under the name, and `left` is empty.
SystemError replaceOwnFile(const std::string& name, const std::string& content,
                           const std::optional<OwnerAndGroup>& keeper, LeftFile& left) {
    left = {};
    std::string fresh;
    SystemError failure = newName(name, fresh);
    if (failure) return failure;
    CallResult created = callOn(Call::create, fresh, [&] {
        return ::open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    });
    // Returns ahead of the unlink below: with O_EXCL a name already taken fails here, and that
    // file must not be removed.
    if (created.failure) return created.failure;
    const int fd = static_cast<int>(created.value);
    failure = writeAndKeep(fd, fresh, content, keeper);
    SystemError closed = closeHandle(fd);
    // A close can report a write error late, so its failure also stops the rename.
    if (!failure) failure = closed;
    if (!failure) {
        failure = callOn(Call::rename, fresh, [&] {
                      return ::rename(fresh.c_str(), name.c_str());
                  }).failure;
    }
    if (failure) {
        SystemError removed =
            callOn(Call::unlink, fresh, [&] { return ::unlink(fresh.c_str()); }).failure;
        if (removed) left = {fresh, removed};
        return failure;
    }
    return syncCurrentDirectory();
}

// In a sticky directory only root, the file's owner or the directory's owner may replace an entry.
// With mode 01777 and a directory owned by 0, user 1000 may replace a file of owner 1000 but not
// one of 1001. Write permission on the directory is not asked here.
SystemError mayReplaceOwnFile(std::uint32_t owner, bool& may) {
    struct stat directory {};
    SystemError failure =
        callOn(Call::lookup, ".", [&] { return ::fstatat(AT_FDCWD, ".", &directory, 0); }).failure;
    if (failure) return failure;
    const uid_t user = ::geteuid();
    may = (directory.st_mode & S_ISVTX) == 0 || user == 0 || owner == user ||
          directory.st_uid == user;
    return {};
}

// A file already gone counts as removed.
SystemError removeOwnFile(const std::string& name) {
    SystemError failure =
        callOn(Call::unlink, name, [&] { return ::unlink(name.c_str()); }).failure;
    return failure.error == ENOENT ? SystemError{} : failure;
}

}  // namespace chronofix::platform

namespace chronofix::platform {

// Any failure of the look-up gives false, not only a missing name; a link whose target is gone is
// present.
bool entryPresent(const std::string& name) {
    struct stat info {};
    return !callOn(Call::lookup, name, [&] {
                return ::fstatat(AT_FDCWD, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
            }).failure;
}

}  // namespace chronofix::platform
