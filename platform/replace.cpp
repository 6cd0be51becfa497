// Crash-safe replacement of files. The new content goes to a temporary file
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
//
// Many files as one update: every file is written first, then one barrier
// makes all of them durable. Measured over 255 games of 2.5 kB on this
// machine's ext4 disk (the barrier alone, median of four runs): fsync of
// each 38 ms, fdatasync of each 38 ms, syncfs 7 ms, and the writeback of each
// file started with sync_file_range and then fdatasync of each 14 ms. syncfs
// is faster still, but it flushes every dirty byte of every program on the
// file system and waits for all of it: on a board that shares its disk with
// a mailer or a log it can take seconds and stalls them too. The chosen
// barrier touches only our own files: the writeback of each is started, and
// every file gets its own fdatasync, side by side on the workers (workers.h,
// durability.h). Each of them ends in a flush of the disk's cache, and
// flushes asked for at the same time are served together, so over 255 games
// of 0.6 kB the fdatasyncs took about 10 ms where one after the other took
// 21. Each file gets its own completed flush, so a crash can never find a
// temporary file listed whole that was not.
//
// The renames free the originals, and on a disk mounted with online discard
// the freeing waits for the disk (about 0.2 ms a file). Each original is held
// across its rename and freed on the workers (files.h holdFile): the renames
// of 255 games and the freeing after them took about 16 ms instead of 30 to
// 40.
#include "platform/replace.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/commitrecord.h"
#include "platform/durability.h"
#include "platform/process.h"
#include "platform/syscall.h"

namespace chronofix::platform {

namespace {

// A name taken by chance is tried again with other random digits.
constexpr int nameAttempts = 8;
constexpr int randomBytes = temporaryRandomDigits / 2;

// What tells that a file is the one that was read: the same file, with the
// same size and modification time.
struct Version {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    friend bool operator==(const Version&, const Version&) = default;
};

Version versionOf(const struct stat& info) {
    return {identityFrom(info), static_cast<std::int64_t>(info.st_size),
            static_cast<std::int64_t>(info.st_mtim.tv_sec),
            static_cast<std::int64_t>(info.st_mtim.tv_nsec)};
}

struct Replacement {
    // The temporary file's, open until the barrier; closed as soon as it is
    // finished when its number reaches the handle ceiling (then `parked`).
    Handle handle = noHandle;
    bool parked = false;
    FileIdentity staged;  // of the temporary file, as created
    // The source's directory: the current one, or a handle of the
    // replacement's own (the source is released before the renames).
    Handle directory = currentDirectory;
    std::string base;       // the replaced file's name in it
    std::string name;       // the name it was asked for
    std::string temporary;  // beside it
    Version read;           // of the file that was read
    int slot = noSlot;      // in the cleanup registry
    bool finished = false;
    std::uint64_t size = 0;
    Checksum checksum;
};

// In the order they began: the update's renames come in that order.
std::vector<Replacement> pending;
// The directories that received a single commit's rename since the last
// settleReplacements: the current one by a flag, any other by a handle.
bool currentDirectoryRenamed = false;
std::vector<Handle> renamedDirectories;

template <typename Syscall>
CallResult callOn(Call call, const std::string& path, Syscall syscall) {
    return systemCall(call, path.c_str(), [&](Fault) { return static_cast<long>(syscall()); });
}

Replacement* find(Handle handle) {
    for (Replacement& r : pending) {
        if (handle != noHandle && r.handle == handle) return &r;
    }
    return nullptr;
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

// As it was opened: a change made while it was being read is a change too.
Version versionRead(const FoundFile& source) {
    return {source.identity, source.openedSize, source.openedSeconds, source.openedNanoseconds};
}

// Other directories than the current one that replacements are made in,
// each held by one handle however many replacements are made there: games
// that are links into one other directory would otherwise take a handle
// each until the renames.
struct HeldDirectory {
    Handle handle = noHandle;
    FileIdentity identity;
    int users = 0;
};
std::vector<HeldDirectory> heldDirectories;

SystemError holdDirectory(Handle directory, Handle& own) {
    own = directory;
    if (directory == currentDirectory) return {};
    FileIdentity identity;
    std::uint32_t mode = 0;
    if (SystemError failure = identityOf(directory, identity, mode)) return failure;
    for (HeldDirectory& held : heldDirectories) {
        if (held.identity != identity) continue;
        ++held.users;
        own = held.handle;
        return {};
    }
    CallResult copy =
        callOn(Call::openDirectory, ".", [&] { return ::fcntl(directory, F_DUPFD_CLOEXEC, 0); });
    if (copy.failure) return copy.failure;
    own = static_cast<Handle>(copy.value);
    heldDirectories.push_back({own, identity, 1});
    return {};
}

void dropDirectory(Handle directory) {
    if (directory == currentDirectory) return;
    for (auto held = heldDirectories.begin(); held != heldDirectories.end(); ++held) {
        if (held->handle != directory) continue;
        if (--held->users > 0) return;
        heldDirectories.erase(held);
        break;
    }
    (void)closeHandle(directory);
}

// The path the seam and the crash tests know a directory flush by.
std::string directoryPath(const Replacement& r) {
    return r.directory == currentDirectory ? std::string(".") : r.name;
}

void removeTemporary(Replacement& r) {
    if (r.handle != noHandle) (void)closeHandle(r.handle);
    r.handle = noHandle;
    (void)callOn(Call::unlink, r.temporary,
                 [&] { return ::unlinkat(r.directory, r.temporary.c_str(), 0); });
    forgetTemporaryFile(r.slot);
    dropDirectory(r.directory);
}

// Drops `r` from the pending ones; its temporary file has been dealt with.
void erase(const Replacement& r) {
    for (auto at = pending.begin(); at != pending.end(); ++at) {
        if (&*at == &r) {
            pending.erase(at);
            return;
        }
    }
}

// Registered first, so that a kill between the create and the registration
// cannot leave the file behind.
SystemError createTemporary(const FoundFile& source, Replacement& r, Handle& handle) {
    // Too long for any directory: the create would fail so.
    if (r.temporary.size() > maxTemporaryName) return {ENAMETOOLONG, Call::create};
    r.slot = registerTemporaryFile(r.directory, r.temporary.c_str());
    if (r.slot == noSlot) return {EMFILE, Call::create};
    CallResult created = callOn(Call::create, r.temporary, [&] {
        return ::openat(r.directory, r.temporary.c_str(),
                        O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (created.failure) {
        forgetTemporaryFile(r.slot);
        return created.failure;
    }
    r.handle = static_cast<Handle>(created.value);
    if (SystemError failure = copyAttributes(source, r.handle, r.temporary, r.staged)) {
        (void)closeHandle(r.handle);
        (void)callOn(Call::unlink, r.temporary,
                     [&] { return ::unlinkat(r.directory, r.temporary.c_str(), 0); });
        forgetTemporaryFile(r.slot);
        return failure;
    }
    handle = r.handle;
    return {};
}

// Just before the rename: the name must still hold the very file that was
// read (else it was replaced, or removed), unchanged (else it was changed).
SystemError lookUpBeside(const Replacement& r, const std::string& name, struct stat& info) {
    return callOn(Call::lookup, name,
                  [&] { return ::fstatat(r.directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW); })
        .failure;
}

SystemError checkUnchanged(const Replacement& r) {
    struct stat info {};
    SystemError failure = lookUpBeside(r, r.base, info);
    if (failure.error != 0 && failure.error != ENOENT) return failure;
    const Version now = failure ? Version{} : versionOf(info);
    if (!failure && now == r.read) return {};
    SystemError refused{ESTALE, Call::rename};
    refused.refusal =
        !failure && now.identity == r.read.identity ? Refusal::changed : Refusal::replaced;
    return refused;
}

// And the temporary name must still hold the file written: one put there by
// someone who may write the directory is no game's new content.
SystemError checkStaged(const Replacement& r) {
    struct stat info {};
    if (SystemError failure = lookUpBeside(r, r.temporary, info)) return failure;
    return versionOf(info).identity == r.staged ? SystemError{} : SystemError{ESTALE, Call::rename};
}

SystemError renameOver(const Replacement& r) {
    return callOn(Call::rename, r.temporary,
                  [&] {
                      return ::renameat(r.directory, r.temporary.c_str(), r.directory,
                                        r.base.c_str());
                  })
        .failure;
}

// Every directory that holds a pending temporary file, each once.
SystemError flushDirectories() {
    std::vector<Handle> flushed;
    for (const Replacement& r : pending) {
        if (std::find(flushed.begin(), flushed.end(), r.directory) != flushed.end()) continue;
        flushed.push_back(r.directory);
        if (SystemError failure = flushDirectory(r.directory, directoryPath(r))) return failure;
    }
    return {};
}

std::vector<CommitEntry> entriesOfPending() {
    std::vector<CommitEntry> entries;
    for (const Replacement& r : pending)
        entries.push_back({r.temporary, r.name, r.size, r.checksum.value()});
    return entries;
}

// The renames made and the rest left to the next run: none of them is
// removed at the end of this one.
void letGoOfPending() {
    for (Replacement& r : pending) {
        forgetTemporaryFile(r.slot);
        dropDirectory(r.directory);
    }
    pending.clear();
}

// With few handles to the process (a low ulimit -n), 255 temporary files
// cannot all stay open until the barrier: one past the handle ceiling is
// closed once written, and opened again for its flush.
SystemError park(Replacement& r) {
    SystemError failure = closeHandle(r.handle);
    if (failure) return failure;
    r.handle = noHandle;
    r.parked = true;
    return {};
}

// Read only does for a flush. The name must still hold the file written.
SystemError unpark(Replacement& r) {
    CallResult opened = callOn(Call::openRead, r.temporary, [&] {
        return ::openat(r.directory, r.temporary.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    });
    if (opened.failure) return opened.failure;
    r.handle = static_cast<Handle>(opened.value);
    r.parked = false;
    FileIdentity identity;
    std::uint32_t mode = 0;
    if (SystemError failure = identityOf(r.handle, identity, mode)) return failure;
    // The handle flushed must be our file's, whatever the name holds after
    // (checkStaged looks at the name): another file under our temporary name
    // is no game's, a general failure.
    return identity == r.staged ? SystemError{} : SystemError{ESTALE, Call::openRead};
}

// Flushes `pending[first, first + count)` side by side and closes them; a
// parked one is opened again first.
SystemError flushAndClose(std::size_t first, std::size_t count, Workers& workers,
                          std::string& concerned) {
    std::vector<FileToFlush> files;
    for (std::size_t i = first; i < first + count; ++i) {
        Replacement& r = pending[i];
        concerned = r.name;
        if (!r.finished) return {EBADF, Call::fdatasync};
        if (r.parked) {
            if (SystemError failure = unpark(r)) return failure;
        }
        files.push_back({r.handle, r.temporary});
    }
    std::size_t failedAt = 0;
    if (SystemError failure = flushDataOfAll(files, workers, failedAt)) {
        concerned = pending[first + failedAt].name;
        return failure;
    }
    for (std::size_t i = first; i < first + count; ++i) {
        Replacement& r = pending[i];
        concerned = r.name;
        SystemError failure = closeHandle(r.handle);
        r.handle = noHandle;
        if (failure) return failure;
    }
    return {};
}

}  // namespace

std::string temporaryPrefix(const std::string& base) {
    return "." + base + ".chronofix-";
}

bool isTemporaryNameFor(const std::string& name, const std::string& base) {
    const std::string prefix = temporaryPrefix(base);
    return name.size() == prefix.size() + temporaryRandomDigits && name.starts_with(prefix) &&
           name.find_first_not_of("0123456789abcdef", prefix.size()) == std::string::npos;
}

SystemError beginReplacement(const FoundFile& source, Handle& handle) {
    handle = noHandle;
    if (source.file == noHandle) return {EBADF, Call::create};
    if (SystemError failure = checkWritable(source)) return failure;
    Replacement r;
    r.base = source.base;
    r.name = source.name;
    r.read = versionRead(source);
    if (SystemError failure = holdDirectory(source.directory, r.directory)) return failure;

    // Held so that a kill cannot fall between the create and the registration.
    holdSignals();
    SystemError failure{EEXIST, Call::create};
    for (int attempt = 0; attempt < nameAttempts && failure.error == EEXIST; ++attempt) {
        failure = randomName(source.base, r.temporary);
        if (!failure) failure = createTemporary(source, r, handle);
    }
    if (!failure) pending.push_back(std::move(r));
    releaseSignals();
    if (failure) dropDirectory(r.directory);
    return failure;
}

void noteWritten(Handle handle, const void* bytes, std::size_t count) {
    if (Replacement* r = find(handle)) {
        r->checksum.add(bytes, count);
        r->size += count;
    }
}

SystemError finishReplacement(Handle handle) {
    Replacement* r = find(handle);
    if (r == nullptr || r->finished) return {EBADF, Call::close};
    r->finished = true;
    if (handle < handleCeiling()) return {};
    SystemError failure = park(*r);
    if (failure) abandonReplacement(handle);
    return failure;
}

SystemError commitReplacement(Handle handle) {
    Replacement* found = find(handle);
    if (found == nullptr) return {EBADF, Call::close};
    Replacement& r = *found;
    // Without the flush a crash after the rename could leave an empty file.
    SystemError failure = callOn(Call::fsync, r.temporary, [&] { return ::fsync(handle); }).failure;
    if (!failure) {
        failure = closeHandle(handle);
        r.handle = noHandle;
    }
    if (!failure) failure = checkUnchanged(r);
    if (!failure) {
        holdSignals();
        failure = renameOver(r);
        if (!failure) forgetTemporaryFile(r.slot);
        releaseSignals();
    }
    if (failure) {
        removeTemporary(r);
        erase(r);
        return failure;
    }
    if (r.directory == currentDirectory) {
        currentDirectoryRenamed = true;
    } else {
        renamedDirectories.push_back(r.directory);
    }
    erase(r);
    return {};
}

SystemError prepareReplacements(std::string& concerned, Workers& workers) {
    // All at once while their handles are open; from the first parked one
    // on, in batches that fit below the ceiling again.
    std::size_t open = 0;
    while (open < pending.size() && !pending[open].parked) ++open;
    if (SystemError failure = flushAndClose(0, open, workers, concerned)) return failure;
    const auto batch = static_cast<std::size_t>(std::max(1, handleCeiling() / 2));
    for (std::size_t first = open; first < pending.size(); first += batch) {
        std::size_t count = std::min(batch, pending.size() - first);
        if (SystemError failure = flushAndClose(first, count, workers, concerned)) return failure;
    }
    // The creates must be on the disk before the record that lists them:
    // otherwise a crash could keep the record and lose a temporary file.
    concerned.clear();
    if (SystemError failure = flushDirectories()) return failure;
    for (const Replacement& r : pending) {
        concerned = r.name;
        if (SystemError failure = checkUnchanged(r)) return failure;
        if (SystemError failure = checkStaged(r)) return failure;
    }
    concerned.clear();
    return {};
}

SystemError commitReplacements(std::string& concerned, bool& leftForNextRun, Workers& workers) {
    leftForNextRun = false;
    concerned.clear();
    if (pending.empty()) return {};
    if (SystemError failure = writeCommitRecord(entriesOfPending())) return failure;
    for (std::size_t i = 0; i < pending.size(); ++i) {
        // The original held across the rename is freed on a worker.
        Handle original = holdFile(pending[i].directory, pending[i].base);
        SystemError failure = renameOver(pending[i]);
        letGoLater(original, workers);
        if (failure) {
            concerned = pending[i].name;
            leftForNextRun = true;
            (void)flushDirectories();
            letGoOfPending();
            return failure;
        }
    }
    // The renames are made; a directory that cannot be flushed now still has
    // them, and the record is kept only for a crash.
    (void)flushDirectories();
    letGoOfPending();
    (void)removeCommitRecord();
    return {};
}

void abandonReplacement(Handle handle) {
    if (Replacement* r = find(handle)) {
        removeTemporary(*r);
        erase(*r);
    }
}

void abandonReplacements() {
    for (Replacement& r : pending) removeTemporary(r);
    pending.clear();
}

void settleReplacements() {
    abandonReplacements();
    if (currentDirectoryRenamed) (void)flushDirectory(currentDirectory, ".");
    for (Handle directory : renamedDirectories) {
        (void)flushDirectory(directory, ".");
        dropDirectory(directory);
    }
    currentDirectoryRenamed = false;
    renamedDirectories.clear();
}

}  // namespace chronofix::platform
