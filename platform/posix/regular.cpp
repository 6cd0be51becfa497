// Regular files found with their links followed one step at a time, each
// step an *at call relative to the directory the previous one reached.
#include "platform/regular.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <string>
#include <utility>
#include <vector>

#include "platform/directory.h"
#include "platform/posix/status.h"
#include "platform/seam.h"

namespace chronofix::platform {

static_assert(currentDirectory == AT_FDCWD, "the current directory is the *at calls' own");

namespace {

// As many links as the system itself follows before it says ELOOP.
constexpr int maxLinks = 40;

SystemError lookUp(Handle directory, const std::string& base, struct stat& info) {
    return callOn(Call::lookup, base,
                  [&] { return ::fstatat(directory, base.c_str(), &info, AT_SYMLINK_NOFOLLOW); })
        .failure;
}

SystemError readLink(Handle directory, const std::string& base, std::string& target) {
    char buffer[PATH_MAX];
    CallResult got = callOn(Call::resolve, base, [&] {
        return ::readlinkat(directory, base.c_str(), buffer, sizeof buffer);
    });
    if (got.failure) return got.failure;
    if (got.value >= static_cast<long>(sizeof buffer)) return {ENAMETOOLONG, Call::resolve};
    target.assign(buffer, static_cast<std::size_t>(got.value));
    return {};
}

void closeDirectory(Handle directory) {
    if (directory != currentDirectory) (void)closeHandle(directory);
}

// Moves `found` to the directory part of `path` (relative to where it is),
// keeping the last part as the base.
SystemError enter(FoundFile& found, const std::string& path) {
    PathParts parts = splitPath(path);
    found.base = parts.base;
    if (parts.directory.empty()) return {};
    CallResult opened = callOn(Call::openDirectory, parts.directory, [&] {
        return ::openat(found.directory, parts.directory.c_str(),
                        O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    });
    if (opened.failure) return opened.failure;
    closeDirectory(found.directory);
    found.directory = static_cast<Handle>(opened.value);
    return {};
}

SystemError notRegularFailure() {
    SystemError refused{EISDIR, Call::openRead};
    refused.refusal = Refusal::notRegular;
    return refused;
}

void takeStatus(FoundFile& found, const struct stat& info) {
    found.identity = identityFrom(info);
    found.mode = info.st_mode;
    found.owner = info.st_uid;
    found.group = info.st_gid;
    found.links = static_cast<std::uint64_t>(info.st_nlink);
}

bool trusted(const std::vector<uid_t>& linkOwners, uid_t fileOwner) {
    if (linkOwners.empty() || ::geteuid() != 0) return true;
    for (uid_t owner : linkOwners) {
        if (owner != 0 && owner != fileOwner) return false;
    }
    return true;
}

SystemError walk(const std::string& name, FoundFile& found, struct stat& info) {
    std::vector<uid_t> linkOwners;
    // The directory of the name itself: missing, it is a path not found.
    if (SystemError failure = enter(found, name)) {
        if (failure.error == ENOENT) failure.directoryMissing = true;
        return failure;
    }
    for (;;) {
        if (SystemError failure = lookUp(found.directory, found.base, info)) {
            return failedOnName(failure, name);
        }
        if (!S_ISLNK(info.st_mode)) break;
        if (linkOwners.size() >= maxLinks) return {ELOOP, Call::resolve};
        linkOwners.push_back(info.st_uid);
        std::string target;
        if (SystemError failure = readLink(found.directory, found.base, target)) return failure;
        if (SystemError failure = enter(found, target)) return failure;
    }
    if (!S_ISREG(info.st_mode)) return notRegularFailure();
    if (!trusted(linkOwners, info.st_uid)) {
        SystemError refused{EACCES, Call::resolve};
        refused.refusal = Refusal::untrustedLink;
        return refused;
    }
    return {};
}

SystemError replacedFailure(Call call) {
    SystemError failure{ESTALE, call};
    failure.refusal = Refusal::replaced;
    return failure;
}

}  // namespace

FileIdentity identityFrom(const struct stat& info) {
    return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

SystemError findRegular(const std::string& name, FoundFile& found) {
    found = FoundFile{};
    found.name = name;
    struct stat info {};
    SystemError failure = walk(name, found, info);
    if (failure) {
        closeDirectory(found.directory);
        found.directory = currentDirectory;
        return failure;
    }
    takeStatus(found, info);
    return {};
}

// One look at the name itself: with no link to follow there is no walk.
SystemError findRecordFile(const std::string& name, FoundFile& found, bool& isLink) {
    found = FoundFile{};
    found.name = name;
    found.base = name;
    isLink = false;
    struct stat info {};
    if (SystemError failure = lookUp(currentDirectory, name, info)) {
        return failedOnName(failure, name);
    }
    if (S_ISLNK(info.st_mode)) {
        isLink = true;
        return {};
    }
    if (!S_ISREG(info.st_mode)) return notRegularFailure();
    takeStatus(found, info);
    return {};
}

SystemError removeLink(const std::string& name) {
    SystemError failure = callOn(Call::unlink, name, [&] {
                              return ::unlinkat(currentDirectory, name.c_str(), 0);
                          }).failure;
    return failedOnName(failure, name);
}

namespace {

// The status of the open `found.file`, which must be the file found: as it
// is now (a mode, owner or group changed since it was found is what a
// rewrite must keep), and the version it is read in, nothing read yet.
SystemError takeOpenedStatus(FoundFile& found, struct stat& info) {
    SystemError failure = callOn(Call::status, [&] { return ::fstat(found.file, &info); }).failure;
    if (failure) return failure;
    if (!S_ISREG(info.st_mode) || identityFrom(info) != found.identity)
        return replacedFailure(Call::openRead);
    takeStatus(found, info);
    found.openedSize = static_cast<std::int64_t>(info.st_size);
    found.openedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    found.openedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    found.read = {};
    found.readSum = {};
    return {};
}

// The open of a file found, by its directory and base. O_NOFOLLOW: a link
// put under the base since the look-up is not followed; O_NONBLOCK: a pipe
// put there is not waited on.
SystemError openByBase(FoundFile& found) {
    CallResult opened = callOn(Call::openRead, found.name, [&] {
        return ::openat(found.directory, found.base.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (opened.failure.error == ELOOP) return replacedFailure(Call::openRead);
    if (opened.failure) return opened.failure;
    found.file = static_cast<Handle>(opened.value);
    struct stat info {};
    return takeOpenedStatus(found, info);
}

void undoOpen(FoundFile& found) {
    if (found.file != noHandle) (void)closeHandle(found.file);
    found.file = noHandle;
    closeDirectory(found.directory);
    found.directory = currentDirectory;
}

}  // namespace

SystemError openRegular(const std::string& name, FoundFile& found) {
    if (SystemError failure = findRegular(name, found)) return failure;
    SystemError failure = openByBase(found);
    if (failure) undoOpen(found);
    return failure;
}

SystemError openListed(const std::string& name, FoundFile& found) {
    found = FoundFile{};
    found.name = name;
    found.base = name;
    // O_NONBLOCK: a pipe put there is not waited on; O_NOCTTY: a terminal
    // put there does not become the run's.
    CallResult opened = callOn(Call::openRead, name, [&] {
        return ::openat(currentDirectory, name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    // A link to follow, a file this run may not read, one gone: looked at
    // as the name is looked at without an open.
    if (opened.failure) return findRegular(name, found);
    found.file = static_cast<Handle>(opened.value);
    struct stat info {};
    SystemError failure = callOn(Call::status, [&] { return ::fstat(found.file, &info); }).failure;
    if (!failure && !S_ISREG(info.st_mode)) failure = notRegularFailure();
    if (failure) {
        (void)closeHandle(found.file);  // only read from: its close changes nothing
        found.file = noHandle;
        return failure;
    }
    takeStatus(found, info);
    found.openedSize = static_cast<std::int64_t>(info.st_size);
    found.openedSeconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
    found.openedNanoseconds = static_cast<std::int64_t>(info.st_mtim.tv_nsec);
    return {};
}

SystemError readAgain(FoundFile& found, bool& gone) {
    struct stat info {};
    SystemError failure = takeOpenedStatus(found, info);
    gone = !failure && info.st_nlink == 0;
    found.tally = true;
    return failure;
}

void leaveDirectory(FoundFile& found) {
    if (found.directory == currentDirectory) return;
    closeDirectory(found.directory);
    found.directory = currentDirectory;
    found.base.clear();
}

namespace {

// Where `at` is for openByBase: found again by its name when the scan let go
// of the directory a link led into, else by the directory and base found.
SystemError placeAgain(const FoundFile& at, FoundFile& opened) {
    if (at.base.empty()) {
        if (SystemError failure = findRegular(at.name, opened)) return failure;
        return opened.identity == at.identity ? SystemError{} : replacedFailure(Call::openRead);
    }
    if (at.directory != currentDirectory) {
        CallResult copy = callOn(Call::openDirectory, at.name,
                                 [&] { return ::fcntl(at.directory, F_DUPFD_CLOEXEC, 0); });
        if (copy.failure) return copy.failure;
        opened.directory = static_cast<Handle>(copy.value);
    }
    opened.base = at.base;
    opened.name = at.name;
    opened.identity = at.identity;
    return {};
}

}  // namespace

// The status comes from the open; whether the run may write the file is the
// look-up's answer.
SystemError openFound(const FoundFile& at, FoundFile& opened) {
    opened = FoundFile{};
    SystemError failure = placeAgain(at, opened);
    opened.unwritable = at.unwritable;
    if (!failure) failure = openByBase(opened);
    if (failure) undoOpen(opened);
    return failure;
}

namespace {

SystemError access(const FoundFile& found, int how) {
    return callOn(Call::access, found.name,
                  [&] {
                      return ::faccessat(found.directory, found.base.c_str(), how,
                                         AT_EACCESS | AT_SYMLINK_NOFOLLOW);
                  })
        .failure;
}

}  // namespace

SystemError askAccess(FoundFile& found) {
    found.unwritable = access(found, R_OK | W_OK);
    if (!found.unwritable) return {};
    return access(found, R_OK);
}

SystemError FoundFile::release() {
    SystemError failure;
    if (file != noHandle) failure = closeHandle(file);
    file = noHandle;
    closeDirectory(directory);
    directory = currentDirectory;
    return failure;
}

SystemError identityOf(Handle handle, FileIdentity& identity, std::uint32_t& mode) {
    struct stat info {};
    SystemError failure = callOn(Call::status, [&] {
                              return handle == currentDirectory ? ::fstatat(AT_FDCWD, ".", &info, 0)
                                                                : ::fstat(handle, &info);
                          }).failure;
    identity = identityFrom(info);
    mode = info.st_mode;
    return failure;
}

}  // namespace chronofix::platform
