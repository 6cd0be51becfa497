/*
 * Puts games into a backup directory, as a second name for the same file where a hard link can be
 * made and as a full copy otherwise, and notes in a KeptFile what was kept. openBackupDirectory
 * gives the handle that the keeping functions and the manifest's two steps work through; the
 * manifest is written under one name and renamed to its final one last, which marks the backup as
 * whole. Copying and describing both go through sumData and sumAttributes, so that sameKeptFile
 * can compare their results. readManifest and openKept read a backup again; discardBackup and
 * removeBackup take one away.
 */
#include "platform/backupfiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/posix/status.h"
#include "platform/seam.h"

namespace chronofix::platform {
namespace {

// The most that one read takes, 65536 bytes, both for a game's data and for a manifest.
constexpr std::size_t blockSize = 1 << 16;

// Carries its own offset through pwrite, so the handle's file position neither matters nor moves.
// A short write is carried on from where it stopped: of 65536 bytes with 40960 taken, the next
// call offers the remaining 24576 at `at` + 40960.
SystemError writeAllAt(int to, const char* bytes, std::size_t length, off_t at,
                       const std::string& name) {
    while (length > 0) {
        CallResult wrote =
            callOn(Call::write, name, [&] { return ::pwrite(to, bytes, length, at); });
        if (wrote.failure) return wrote.failure;
        // A write that takes nothing yet reports no error would keep this loop going for good, so
        // it counts as an input/output error.
        if (wrote.value <= 0) return {EIO, Call::write};
        bytes += wrote.value;
        length -= static_cast<std::size_t>(wrote.value);
        at += wrote.value;
    }
    return {};
}

// The next stretch of data at or after `at`: [data, hole). A file system
// that cannot tell holes shows the whole file as data; past the last data
// the rest is a hole (ENXIO).
SystemError nextData(int from, off_t at, off_t size, const std::string& name, off_t& data,
                     off_t& hole) {
    // These seeks move the handle's file position, which does no harm here because sumData reads
    // with pread and writes with pwrite, at offsets of their own.
    CallResult found = callOn(Call::read, name, [&] { return ::lseek(from, at, SEEK_DATA); });
    if (found.failure.error == ENXIO) {
        // An empty stretch at the very end: the caller sums zeros from `at` to `size`, its inner
        // loop has nothing to read, and its outer loop ends.
        data = hole = size;
        return {};
    }
    if (found.failure) return found.failure;
    data = static_cast<off_t>(found.value);
    CallResult end = callOn(Call::read, name, [&] { return ::lseek(from, data, SEEK_HOLE); });
    if (end.failure) return end.failure;
    // The file may have grown since its size was taken; what lies past `size` is left out of the
    // sum and the copy.
    hole = std::min(static_cast<off_t>(end.value), size);
    return {};
}

// Sums every byte of `from` (holes as the zeros they read as) and, when `to`
// is a handle, writes the data at the same places, so that the holes stay
// holes there; the copy gets the size last.
SystemError sumData(int from, off_t size, const std::string& name, Checksum& sum, int to) {
    std::vector<char> block(blockSize);
    for (off_t at = 0; at < size;) {
        off_t data = 0;
        off_t hole = 0;
        if (SystemError failure = nextData(from, at, size, name, data, hole)) return failure;
        // The gap before the data is summed but not written. With `at` 0 and data from 65536, the
        // sum takes 65536 zeros and the copy's first write lands at 65536, so a file with holes
        // and one with real zeros there give the same sum.
        sum.addZeros(static_cast<std::uint64_t>(data - at));
        for (at = data; at < hole;) {
            const auto want = static_cast<std::size_t>(std::min<off_t>(hole - at, blockSize));
            CallResult got =
                callOn(Call::read, name, [&] { return ::pread(from, block.data(), want, at); });
            if (got.failure) return got.failure;
            if (got.value == 0) return {ESTALE, Call::read};  // it shrank while kept
            const auto count = static_cast<std::size_t>(got.value);
            sum.add(block.data(), count);
            if (to != noHandle) {
                if (SystemError failure = writeAllAt(to, block.data(), count, at, name))
                    return failure;
            }
            at += got.value;
        }
    }
    if (to == noHandle) return {};
    // A hole at the end was never written, so the copy would stop at its last data byte: a file of
    // 100000 bytes with data only in the first 4096 would come out 4096 long without this.
    return callOn(Call::write, name, [&] { return ::ftruncate(to, size); }).failure;
}

// The names come in no set order: sorted, so that the same attributes give
// the same sum on any file system. One that has none to show has none.
SystemError sumAttributes(int fd, const std::string& name, KeptFile& kept) {
    kept.attributes = 0;
    kept.attributesSum = 0;
    std::vector<char> list(4096);
    // A list longer than the buffer fails with ERANGE instead of being cut, and so does a value
    // below, so a sum over only some of the attributes is never passed off as the whole.
    CallResult listed =
        callOn(Call::attributes, name, [&] { return ::flistxattr(fd, list.data(), list.size()); });
    if (listed.failure.error == ENOTSUP || listed.failure.error == ENOSYS) return {};
    if (listed.failure) return listed.failure;
    std::vector<std::string> names;
    // The list is names laid end to end, each closed by a zero byte; the 1 added to the name's
    // length steps over that byte.
    for (long at = 0; at < listed.value;) {
        names.emplace_back(list.data() + at);
        at += static_cast<long>(names.back().size()) + 1;
    }
    std::sort(names.begin(), names.end());
    Checksum sum;
    std::vector<char> value(65536);
    for (const std::string& attribute : names) {
        CallResult got = callOn(Call::attributes, name, [&] {
            return ::fgetxattr(fd, attribute.c_str(), value.data(), value.size());
        });
        if (got.failure) return got.failure;
        // The name goes in with its closing zero, then the value's length as text with a zero,
        // then the value, so that bytes cannot shift between neighbours unseen. "user.a" holding 3
        // bytes adds 7, 2 and 3 bytes: 12 in all.
        sum.add(attribute.c_str(), attribute.size() + 1);
        const std::string size = std::to_string(got.value) + '\0';
        sum.add(size.data(), size.size());
        sum.add(value.data(), static_cast<std::size_t>(got.value));
    }
    kept.attributes = static_cast<std::uint32_t>(names.size());
    kept.attributesSum = sum.value();
    return {};
}

// Fills in only what the status tells. The checksum and the attributes' count and sum are the
// caller's to add, and the mode is the whole st_mode, file type bits included.
void describe(const struct stat& info, const std::string& name, KeptFile& kept) {
    kept.name = name;
    kept.link = false;
    kept.size = static_cast<std::uint64_t>(info.st_size);
    kept.owner = info.st_uid;
    kept.group = info.st_gid;
    kept.mode = info.st_mode;
    kept.modifiedSeconds = info.st_mtim.tv_sec;
    kept.modifiedNanoseconds = info.st_mtim.tv_nsec;
}

// The bytes first, then the mode (a write clears setuid and setgid), then
// the times, after the last write; owner, group and extended attributes were
// copied before the first byte (attributes.h).
SystemError fillCopy(const FoundFile& source, const struct stat& info, int to,
                     const std::string& name, KeptFile& kept) {
    FileIdentity identity;
    FileAttributes wanted{info.st_uid, info.st_gid, info.st_mode, {}};
    std::uint32_t mode = 0;
    // The file capability is not set here but handed back in `wanted`, because the writes that
    // follow would clear it; settleAttributes sets it after them.
    SystemError failure = copyAttributes(source, to, name, identity, wanted.capability, mode);
    Checksum sum;
    if (!failure) failure = sumData(source.file, info.st_size, name, sum, to);
    if (!failure) failure = settleAttributes(wanted, to, name);
    if (!failure) {
        const timespec times[2] = {info.st_atim, info.st_mtim};
        failure = callOn(Call::attributes, name, [&] { return ::futimens(to, times); }).failure;
    }
    // Flushed after the times are set, so that the flush covers owner, mode and times as well as
    // the bytes.
    if (!failure) failure = callOn(Call::fsync, name, [&] { return ::fsync(to); }).failure;
    // Described from the source's status, taken before the copying began, while the attributes are
    // summed from the copy itself. This runs after a failure too, when the checksum may cover only
    // part of the file: `kept` counts only when no failure is returned.
    describe(info, name, kept);
    kept.checksum = sum.value();
    if (!failure) failure = sumAttributes(to, name, kept);
    return failure;
}

SystemError copyRegular(const FoundFile& found, Handle backup, const std::string& name,
                        KeptFile& kept) {
    // Opened again by name in its directory, which may by now hold something else: O_NOFOLLOW
    // refuses a symbolic link, and O_NONBLOCK keeps a pipe without a writer from holding up the
    // open.
    CallResult opened = callOn(Call::openRead, found.name, [&] {
        return ::openat(found.directory, found.base.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (opened.failure) return opened.failure;
    // Owns the handle; the directory stays the caller's.
    FoundFile source;
    source.file = static_cast<int>(opened.value);
    source.name = found.name;
    struct stat info {};
    SystemError failure =
        callOn(Call::status, found.name, [&] { return ::fstat(source.file, &info); }).failure;
    // The name was looked up earlier; a different inode number means another file has taken its
    // place since, and keeping that one under the old description would be wrong.
    if (!failure && (!S_ISREG(info.st_mode) || info.st_ino != found.identity.inode)) {
        failure = {ESTALE, Call::status};
    }
    if (failure) return failure;
    source.owner = info.st_uid;
    source.group = info.st_gid;
    // O_EXCL makes sure that nothing already in the backup is written over. The file starts open
    // to its owner alone and gets the source's mode from settleAttributes, after the last byte.
    CallResult created = callOn(Call::create, name, [&] {
        return ::openat(backup, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    });
    if (created.failure) return created.failure;
    const int to = static_cast<int>(created.value);
    // Made: a copy cut short goes with the backup it was for.
    kept.name = name;
    failure = fillCopy(source, info, to, name, kept);
    // Closed whatever happened before, and its failure counts, since some file systems report a
    // failed write only at the close. An earlier failure is the one returned.
    SystemError closed = closeHandle(to);
    if (!failure) failure = closed;
    return failure;
}

// A second name keeps everything by itself; it is read for the manifest and
// flushed, since the game it names may be newer than the disk knows.
SystemError describeLinked(Handle backup, const std::string& name, KeptFile& kept) {
    CallResult opened = callOn(Call::openRead, name, [&] {
        return ::openat(backup, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (opened.failure) return opened.failure;
    const int fd = static_cast<int>(opened.value);
    struct stat info {};
    SystemError failure = callOn(Call::status, name, [&] { return ::fstat(fd, &info); }).failure;
    Checksum sum;
    // With noHandle for the target, the data is read and summed but written nowhere.
    if (!failure) failure = sumData(fd, info.st_size, name, sum, noHandle);
    if (!failure) failure = callOn(Call::fsync, name, [&] { return ::fsync(fd); }).failure;
    describe(info, name, kept);
    kept.checksum = sum.value();
    if (!failure) failure = sumAttributes(fd, name, kept);
    SystemError closed = closeHandle(fd);
    if (!failure) failure = closed;
    return failure;
}

// A flush of a file does not promise that its name is on the disk; the directory that holds the
// name needs a flush of its own.
SystemError syncDirectory(Handle directory) {
    return callOn(Call::syncDirectory, "backup", [&] { return ::fsync(directory); }).failure;
}

}  // namespace

// Three results besides a failure: `directory` holds the open handle, or noHandle when there is
// none; `made` tells that this call created it, so that discardBackup may remove it; `untrusted`
// tells that it is not the run's own. With `lookOnly` nothing is created, and a missing directory
// is no failure. A directory found untrusted by its owner or mode is still handed back open, so
// the caller has a handle to close.
SystemError openBackupDirectory(const std::string& path, bool lookOnly, Handle& directory,
                                bool& made, bool& untrusted) {
    made = false;
    untrusted = false;
    directory = noHandle;
    if (!lookOnly) {
        CallResult created =
            callOn(Call::create, path, [&] { return ::mkdir(path.c_str(), 0700); });
        if (!created.failure) made = true;
        // A directory that is already there is used as it is, with `made` left false.
        if (created.failure && created.failure.error != EEXIST) return created.failure;
    }
    CallResult opened = callOn(Call::openDirectory, path, [&] {
        return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (lookOnly && opened.failure.error == ENOENT) return {};
    // A symbolic link under the name: no directory of the run's own.
    if (opened.failure.error == ELOOP || opened.failure.error == ENOTDIR) {
        untrusted = true;
        return {};
    }
    if (opened.failure) return opened.failure;
    directory = static_cast<Handle>(opened.value);
    struct stat info {};
    CallResult looked =
        callOn(Call::lookup, path, [&] { return ::fstat(static_cast<int>(directory), &info); });
    if (looked.failure) return looked.failure;
    // Judged on the open handle, so the answer is about the directory that will be used and not
    // about whatever the name leads to later. Mode 0755 passes; 0770 does not, as its group could
    // add or swap files.
    untrusted = info.st_uid != ::geteuid() || (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    return {};
}

// A symbolic link counts as held even when it leads nowhere. On a failure other than ENOENT
// `holds` is false as well, so the failure has to be looked at first.
SystemError backupHolds(Handle directory, const std::string& name, bool& holds) {
    struct stat info {};
    CallResult looked = callOn(Call::lookup, name, [&] {
        return ::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW);
    });
    holds = !looked.failure;
    if (looked.failure.error == ENOENT) return {};
    return looked.failure;
}

// Tries a hard link first, which copies no data. The kept name then shares the game's inode: it
// holds the old content when the game is replaced by a rename, but a write into the game in place
// changes both. With no flags linkat does not follow a symbolic link, and describeLinked would
// then fail to open it.
SystemError keepRegular(const FoundFile& found, Handle backup, const std::string& name,
                        KeptFile& kept) {
    SystemError linked =
        callOn(Call::link, name, [&] {
            return ::linkat(found.directory, found.base.c_str(), backup, name.c_str(), 0);
        }).failure;
    // Another file system (EXDEV), or a file a hard link may not be made to
    // by this user (EPERM under protected_hardlinks): a copy then.
    if (linked.error == EXDEV || linked.error == EPERM || linked.error == EMLINK) {
        // EMLINK, a file that already has as many names as its file system allows, takes the same
        // way.
        return copyRegular(found, backup, name, kept);
    }
    if (linked) return linked;
    // Made: a second name that cannot be described goes with the backup it
    // was for.
    kept.name = name;
    return describeLinked(backup, name, kept);
}

// Never a hard link: the backup gets an inode of its own, which later writes to the game do not
// reach.
SystemError keepCopy(const FoundFile& found, Handle backup, const std::string& name,
                     KeptFile& kept) {
    return copyRegular(found, backup, name, kept);
}

// `name` is read from the current directory and made again under the same name in the backup. The
// target is kept as spelt, so a relative one is not adjusted to the new place.
SystemError keepLink(const std::string& name, Handle backup, KeptFile& kept) {
    std::vector<char> target(4096);
    CallResult read = callOn(Call::resolve, name, [&] {
        return ::readlink(name.c_str(), target.data(), target.size());
    });
    if (read.failure) return read.failure;
    // readlink cuts a long target without saying so, so a full buffer is taken as cut: 4095 bytes
    // is the longest target accepted.
    if (static_cast<std::size_t>(read.value) >= target.size()) return {ENAMETOOLONG, Call::resolve};
    kept = KeptFile{};
    kept.name = name;
    kept.link = true;
    kept.target.assign(target.data(), static_cast<std::size_t>(read.value));
    SystemError failure = callOn(Call::link, name, [&] {
                              return ::symlinkat(kept.target.c_str(), backup, name.c_str());
                          }).failure;
    // Nothing was made: whatever is under the name is not the backup's.
    if (failure) kept.name.clear();
    return failure;
}

// Fails with EEXIST when the name is taken. The open manifest is the caller's until finishManifest
// closes it.
SystemError startManifest(Handle backup, const std::string& name, Handle& manifest) {
    manifest = noHandle;
    CallResult created = callOn(Call::create, name, [&] {
        return ::openat(backup, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                        0600);
    });
    if (created.failure) return created.failure;
    manifest = static_cast<Handle>(created.value);
    return {};
}

// Each step runs only if the ones before it went well, save the close, which always happens; so
// `whole` never names a manifest that was not fully written and flushed.
SystemError finishManifest(Handle backup, Handle manifest, const std::string& name,
                           const std::string& whole, const std::string& text) {
    SystemError failure = writeAll(manifest, text.data(), text.size(), name.c_str());
    if (!failure) failure = callOn(Call::fsync, name, [&] { return ::fsync(manifest); }).failure;
    SystemError closed = closeHandle(manifest);
    if (!failure) failure = closed;
    // The kept files' names and the manifest's content are on the disk
    // before the name that makes the backup whole.
    if (!failure) failure = syncDirectory(backup);
    if (!failure) {
        failure = callOn(Call::rename, whole, [&] {
                      return ::renameat(backup, name.c_str(), backup, whole.c_str());
                  }).failure;
    }
    // Makes the rename itself last. A failure here comes when the manifest already stands under
    // its final name.
    if (!failure) failure = syncDirectory(backup);
    return failure;
}

// A missing file or a symbolic link leaves `present` false without a failure, and so does anything
// else that opens but is not a regular file.
SystemError readManifest(const std::string& path, const std::string& name, std::size_t bound,
                         std::string& text, bool& present) {
    text.clear();
    present = false;
    const std::string file = path + "/" + name;
    CallResult opened = callOn(Call::openRead, file, [&] {
        return ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    if (opened.failure.error == ENOENT || opened.failure.error == ELOOP) return {};
    if (opened.failure) return opened.failure;
    const int fd = static_cast<int>(opened.value);
    struct stat info {};
    SystemError failure = callOn(Call::status, file, [&] { return ::fstat(fd, &info); }).failure;
    present = !failure && S_ISREG(info.st_mode);
    std::vector<char> block(blockSize);
    // Stops once the text is longer than `bound`, not at it, so that the caller can tell an
    // oversized manifest by its length. With a bound of 100000 and full reads, the text grows to
    // 65536, then 131072, and reading ends there.
    while (!failure && present && text.size() <= bound) {
        CallResult got =
            callOn(Call::read, file, [&] { return ::read(fd, block.data(), block.size()); });
        failure = got.failure;
        if (failure || got.value == 0) break;
        text.append(block.data(), static_cast<std::size_t>(got.value));
    }
    (void)closeHandle(fd);
    return failure;
}

// Opens a kept file for reading and fills `found` from the open handle, not from a second look at
// the name. A symbolic link and any other file that is not regular give the same refusal.
SystemError openKept(Handle backup, const std::string& name, FoundFile& found) {
    CallResult opened = callOn(Call::openRead, name, [&] {
        return ::openat(backup, name.c_str(),
                        O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    });
    SystemError notRegular{ELOOP, Call::openRead};
    notRegular.refusal = Refusal::notRegular;
    if (opened.failure.error == ELOOP) return notRegular;
    if (opened.failure) return opened.failure;
    // Stored before the checks below, so after a failure there the open handle is still in
    // `found`.
    found.file = static_cast<int>(opened.value);
    found.name = name;
    found.base = name;
    struct stat info {};
    SystemError failure =
        callOn(Call::status, name, [&] { return ::fstat(found.file, &info); }).failure;
    if (failure) return failure;
    if (!S_ISREG(info.st_mode)) return notRegular;
    found.identity = identityFrom(info);
    found.mode = info.st_mode;
    found.owner = info.st_uid;
    found.group = info.st_gid;
    found.links = info.st_nlink;
    found.openedSize = info.st_size;
    found.openedSeconds = info.st_mtim.tv_sec;
    found.openedNanoseconds = info.st_mtim.tv_nsec;
    return {};
}

// Describes a file through a handle that stays open and stays the caller's. Unlike describeLinked
// it flushes nothing.
SystemError describeOpen(Handle handle, const std::string& name, KeptFile& kept) {
    struct stat info {};
    SystemError failure =
        callOn(Call::status, name, [&] { return ::fstat(handle, &info); }).failure;
    if (failure) return failure;
    Checksum sum;
    failure = sumData(handle, info.st_size, name, sum, noHandle);
    describe(info, name, kept);
    kept.checksum = sum.value();
    if (!failure) failure = sumAttributes(handle, name, kept);
    return failure;
}

// Copies and sums the data alone: no owner, mode or times, and no flush. `to` should start out
// empty, because holes are skipped and not written: old bytes there would stay while the sum
// counted zeros.
SystemError copyBytes(Handle from, Handle to, std::uint64_t size, const std::string& name,
                      Checksum& sum) {
    return sumData(from, static_cast<off_t>(size), name, sum, to);
}

// Sets the access time to the same moment. It belongs after the last write, which would set the
// modification time anew.
SystemError setModified(Handle handle, const std::string& name, std::int64_t seconds,
                        std::int64_t nanoseconds) {
    const timespec when{static_cast<time_t>(seconds), static_cast<long>(nanoseconds)};
    const timespec times[2] = {when, when};
    return callOn(Call::attributes, name, [&] { return ::futimens(handle, times); }).failure;
}

// Names and modification times are left out, so a copy with the same content, owner, group, mode
// and attributes counts as the same. Symbolic links never do, not even two alike.
bool sameKeptFile(const KeptFile& kept, const KeptFile& now) {
    return !kept.link && !now.link && kept.size == now.size && kept.checksum == now.checksum &&
           kept.owner == now.owner && kept.group == now.group && kept.mode == now.mode &&
           kept.attributes == now.attributes && kept.attributesSum == now.attributesSum;
}

// Carries on past a failure to remove as much as it can, and closes `backup`, which may not be
// used afterwards. The directory goes only if this run made it, and rmdir takes it only when
// empty, so files not listed in `kept` are not lost with it.
LeftFile discardBackup(Handle backup, const std::vector<std::string>& kept, const std::string& path,
                       bool made) {
    forgetBackup();
    LeftFile left;
    auto note = [&](const std::string& name, const SystemError& failure) {
        // Only the first failure is told: a file that could not be removed also makes the rmdir
        // fail, and the file is the cause. One already gone is no failure.
        if (failure && failure.error != ENOENT && !left.failure) left = {name, failure};
    };
    if (backup != noHandle) {
        for (const std::string& name : kept) {
            note(path + "/" + name, callOn(Call::unlink, name, [&] {
                                        return ::unlinkat(backup, name.c_str(), 0);
                                    }).failure);
        }
        (void)closeHandle(backup);  // only looked in and written through: its files are closed
    }
    if (made) note(path, callOn(Call::unlink, path, [&] { return ::rmdir(path.c_str()); }).failure);
    return left;
}

// The manifest goes first, so that a removal cut short leaves a directory that no longer passes
// for a whole backup. Names already gone are passed over, which lets a second run finish the work;
// any other failure stops it, and a file not in `names` makes the last rmdir fail.
SystemError removeBackup(const std::string& path, const std::string& manifest,
                         const std::vector<std::string>& names) {
    std::vector<std::string> order{manifest};
    order.insert(order.end(), names.begin(), names.end());
    for (const std::string& name : order) {
        const std::string file = path + "/" + name;
        SystemError failure =
            callOn(Call::unlink, file, [&] { return ::unlink(file.c_str()); }).failure;
        if (failure && failure.error != ENOENT) return failure;
    }
    return callOn(Call::unlink, path, [&] { return ::rmdir(path.c_str()); }).failure;
}

}  // namespace chronofix::platform
