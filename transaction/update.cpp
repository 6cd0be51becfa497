// The update's temporary files, barrier, checks and renames.
//
// The barrier touches only our own files: each gets a full fsync, side by
// side on the workers. One fsync after
// the other is several times slower, and syncfs, though quicker on a quiet
// disk, flushes and waits for every dirty byte of every program on the file
// system: on a board that shares its disk with a mailer or a log it can take
// seconds (the figures are in doc/benchmarks.md). A full fsync, not
// fdatasync: the mode is set after the last write, and fdatasync need not
// carry it to the disk.
//
// The renames free the originals, and on a disk mounted with online discard
// the freeing waits for the disk. Each original is held across its rename,
// by the handle it was read through (or workers.h holdFile), and freed on
// the workers.
#include "transaction/update.h"

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

#include "platform/attributes.h"
#include "platform/backupfiles.h"
#include "platform/cleanup.h"
#include "platform/durability.h"
#include "platform/primitives.h"
#include "platform/process.h"
#include "platform/workers.h"

namespace chronofix::transaction {

using namespace platform;

namespace {

// A name taken by chance is tried again with other random digits.
constexpr int nameAttempts = 8;
constexpr std::size_t randomBytes = temporaryRandomDigits / 2;
// Every game of a directory, and a few names taken by chance.
constexpr std::size_t randomNamesDrawn = 264;

// What tells that a file is the one that was read: the same file, with the
// same size and modification time.
struct Version {
    FileIdentity identity;
    std::int64_t size = 0;
    std::int64_t seconds = 0;
    std::int64_t nanoseconds = 0;
    friend bool operator==(const Version&, const Version&) = default;
};

Version versionOf(const FileStatus& status) {
    return {status.identity, status.size, status.seconds, status.nanoseconds};
}

// As it was opened: a change made while it was being read is a change too.
Version versionRead(const FoundFile& source) {
    return {source.identity, source.openedSize, source.openedSeconds, source.openedNanoseconds};
}

}  // namespace

// The random digits of a whole update are drawn from the system in one call
// (as many as every game of a directory takes), not one call a game.
SystemError Update::randomName(const std::string& base, std::string& name) {
    if (randomUsed_ + randomBytes > random_.size()) {
        random_.resize(randomBytes * randomNamesDrawn);
        if (SystemError failure = platform::randomBytes(random_.data(), random_.size(), base))
            return failure;
        randomUsed_ = 0;
    }
    constexpr char digits[] = "0123456789abcdef";
    name = temporaryPrefix(base);
    for (std::size_t i = 0; i < randomBytes; ++i) {
        const std::uint8_t b = random_[randomUsed_ + i];
        name += digits[b >> 4];
        name += digits[b & 0xF];
    }
    randomUsed_ += randomBytes;
    return {};
}

namespace {

// The bytes of the game as read, for the journal: a recovery renames over a
// game only while it still holds them. What the reader read from its start
// is taken as it is; what it left unread (a file longer than its lines) is
// read on through the handle it used, so the name is not resolved again.
SystemError originalOf(const FoundFile& source, Original& original) {
    original = source.read;
    Checksum sum = source.readSum;
    if (!source.tally) {
        original = {};
        sum = {};
    } else if (original.size == static_cast<std::uint64_t>(source.openedSize)) {
        return {};
    }
    std::uint8_t block[4096];
    for (;;) {
        std::size_t got = 0;
        if (SystemError failure =
                readAt(source.file, source.name, block, sizeof block, original.size, got))
            return failure;
        if (got == 0) break;
        sum.add(block, got);
        original.size += got;
    }
    original.checksum = sum.value();
    return {};
}

}  // namespace

struct Update::Staged {
    // The temporary file's, open until the barrier; closed as soon as it is
    // finished when its number reaches the handle ceiling (then `parked`).
    Handle handle = noHandle;
    bool parked = false;
    FileIdentity staged;  // of the temporary file, as created
    // The source's directory: the current one, or a handle the update holds
    // (the source is released before the renames).
    Handle directory = currentDirectory;
    std::string base;       // the replaced file's name in it
    std::string name;       // the name it was asked for
    std::string temporary;  // beside it
    Version read;           // of the file that was read
    Original original;      // its bytes
    FileAttributes attributes;
    // The game as read, kept open to hold it across its rename; noHandle
    // when it is not held that way.
    Handle readHandle = noHandle;
    std::uint32_t createdMode = 0;  // once its attributes were copied
    int slot = noSlot;              // in the cleanup registry
    bool finished = false;
    std::uint64_t size = 0;
    Checksum checksum;
    // A restore's: nothing was under the name when it was staged, and the
    // rename creates it; `attributes` are the backup's, for the journal.
    bool restored = false;
    bool absent = false;
};

namespace {

SystemError lookUpBeside(Handle directory, const std::string& name, FileStatus& status) {
    return lookUpAt(directory, name, status);
}

}  // namespace

Update::Update(int ceiling, DirectoryLocks& locks, LeftBehind leftBehind)
    : locks_(locks),
      leftBehind_(std::move(leftBehind)),
      ceiling_(ceiling),
      threads_(Workers::threadsFor(currentDirectory)) {}

// A file already gone is no leftover.
void Update::tellLeftBehind(const std::string& file, const SystemError& failure) const {
    if (failure && failure.error != ENOENT && leftBehind_) leftBehind_(file, failure);
}

// Before the commit point: left behind, the journal lists temporary files
// that the update's end removes, so the next run finds every game as read
// and clears it.
void Update::removeJournalTelling() const {
    tellLeftBehind(journalName, removeJournal());
}

Update::~Update() {
    for (Staged& s : pending_) remove(s);
    pending_.clear();
    for (HeldDirectory& held : held_) (void)closeHandle(held.handle);
    held_.clear();
}

std::size_t Update::staged() const {
    return pending_.size();
}

// The writes go to the file staged last: it is looked at first.
Update::Staged* Update::find(Handle handle) {
    if (!pending_.empty() && handle != noHandle && pending_.back().handle == handle)
        return &pending_.back();
    for (Staged& s : pending_) {
        if (handle != noHandle && s.handle == handle) return &s;
    }
    return nullptr;
}

// Another directory than the game directory, held by one handle and locked
// once however many games are links into it.
SystemError Update::holdDirectory(Handle directory, const std::string& name, Handle& own) {
    own = directory;
    if (directory == currentDirectory) return {};
    FileIdentity identity;
    std::uint32_t mode = 0;
    if (SystemError failure = identityOf(directory, identity, mode)) return failure;
    for (HeldDirectory& held : held_) {
        if (held.identity != identity) continue;
        ++held.users;
        own = held.handle;
        return {};
    }
    HeldDirectory held;
    if (SystemError failure = duplicateHandle(directory, ".", held.handle)) return failure;
    held.identity = identity;
    held.users = 1;
    bool busy = false;
    SystemError failure = locks_.lock(held.handle, name, busy);
    if (failure) {
        (void)closeHandle(held.handle);
        return failure;
    }
    own = held.handle;
    held_.push_back(std::move(held));
    return {};
}

void Update::dropDirectory(Handle directory) {
    if (directory == currentDirectory) return;
    for (auto held = held_.begin(); held != held_.end(); ++held) {
        if (held->handle != directory) continue;
        if (--held->users > 0) return;
        (void)closeHandle(held->handle);
        held_.erase(held);
        return;
    }
}

void Update::remove(Staged& s) {
    if (s.handle != noHandle) (void)closeHandle(s.handle);
    s.handle = noHandle;
    letGoNow(std::exchange(s.readHandle, noHandle));
    if (s.slot != noSlot) {
        // A removal that fails leaves a file of ours that the next run's
        // clean-up removes; the sysop hears why it is there.
        tellLeftBehind(s.directory == currentDirectory
                           ? s.temporary
                           : s.temporary + " beside the file " + s.name + " names",
                       removeAt(s.directory, s.temporary));
        forgetTemporaryFile(s.slot);
        s.slot = noSlot;
    }
    dropDirectory(s.directory);
    s.directory = currentDirectory;
}

// Registered before it is made, so that a kill at any moment removes it and
// no signal need be held around the create. A create that finds the name
// taken forgets it at once: only one who guessed the twelve random digits
// could have a file there for a kill in that moment to remove.
// Made with the game's permission bits (the umask may take some off) where
// it is made with the game's group and the directory hands it no access
// control list: then it shows no one more than the game does, before and
// after its attributes are copied. Elsewhere (a setgid directory of another
// group, a default access control list, a link into another directory) it
// is made 0600, and anyone else's access waits for its group and list to be
// the game's. A mode that the create could not give, and setuid, setgid and
// a capability, which a write would clear, are set after the writes
// (finish).
SystemError Update::createTemporary(const FoundFile& source, Staged& s, Handle& handle) {
    if (!newFiles_ && s.directory == currentDirectory)
        newFiles_ = newFileDefaultsOfCurrentDirectory();
    const bool asTheGame = s.directory == currentDirectory && newFiles_->group == source.group &&
                           !newFiles_->defaultAcl;
    const std::uint32_t createMode = asTheGame ? (source.mode & 0777) : 0600;
    if (s.temporary.size() > maxTemporaryName) return {ENAMETOOLONG, Call::create};
    s.slot = registerTemporaryFile(s.directory, s.temporary.c_str());
    if (s.slot == noSlot) return {EMFILE, Call::create};
    if (SystemError failure = createExclusiveAt(s.directory, s.temporary, createMode, s.handle)) {
        forgetTemporaryFile(s.slot);
        s.slot = noSlot;
        return failure;
    }
    s.attributes = {source.owner, source.group, source.mode, {}};
    if (SystemError failure = copyAttributes(source, s.handle, s.temporary, s.staged,
                                             s.attributes.capability, s.createdMode)) {
        // The copy's failure is the one told; the file goes as any abandoned one.
        remove(s);
        return failure;
    }
    handle = s.handle;
    return {};
}

SystemError Update::stage(FoundFile& source, Handle& handle) {
    handle = noHandle;
    if (source.file == noHandle) return {EBADF, Call::create};
    // The user must be allowed to write the file itself, not only its
    // directory: a read-only file is refused before anything is written.
    if (SystemError failure = refuseWriting(source)) return failure;
    Staged s;
    s.base = source.base;
    s.name = source.name;
    s.read = versionRead(source);
    if (SystemError failure = originalOf(source, s.original)) return failure;
    if (SystemError failure = holdDirectory(source.directory, source.name, s.directory))
        return failure;
    SystemError failure{EEXIST, Call::create};
    for (int attempt = 0; attempt < nameAttempts && failure.error == EEXIST; ++attempt) {
        failure = randomName(source.base, s.temporary);
        if (!failure) failure = createTemporary(source, s, handle);
    }
    if (failure) {
        dropDirectory(s.directory);
        return failure;
    }
    // Below half the ceiling, so that the temporary files still find room
    // under it.
    if (threads_ > 0 && source.file < ceiling_ / 2) {
        s.readHandle = source.file;
        source.file = noHandle;
    }
    pending_.push_back(std::move(s));
    state_ = State::staged;
    return {};
}

namespace {

// The own file as it stands, read within the journal's bound: a regular
// file of one name, or nothing to stage over.
SystemError ownOriginal(const std::string& name, FileStatus& info, Original& original) {
    if (SystemError failure = lookUpAt(currentDirectory, name, info)) return failure;
    SystemError odd{EEXIST, Call::create};
    odd.refusal = Refusal::replaced;
    if (!info.regular() || info.links != 1 || static_cast<std::uint64_t>(info.size) > stagedLimit)
        return odd;
    OwnFile file;
    if (SystemError failure = readOwnFile(name, stagedLimit, file)) return failure;
    if (file.kind != OwnFile::Kind::regular) return odd;
    Checksum sum;
    sum.add(file.content.data(), file.content.size());
    original = {file.content.size(), sum.value()};
    // Read between two looks: a file changed meanwhile is not the one read.
    FileStatus after;
    if (SystemError failure = lookUpAt(currentDirectory, name, after)) return failure;
    SystemError changed{ESTALE, Call::read};
    changed.refusal = Refusal::changed;
    const bool same = versionOf(after) == versionOf(info) &&
                      original.size == static_cast<std::uint64_t>(info.size);
    return same ? SystemError{} : changed;
}

}  // namespace

// A temporary file of ours for `s.base` in the game directory, registered
// before it is made (as createTemporary does for a game beside its own
// directory), under other random digits when the name was taken.
SystemError Update::createInGameDirectory(Staged& s, std::uint32_t permissions) {
    SystemError failure{EEXIST, Call::create};
    for (int attempt = 0; attempt < nameAttempts && failure.error == EEXIST; ++attempt) {
        if (SystemError named = randomName(s.base, s.temporary)) return named;
        if (s.temporary.size() > maxTemporaryName) return {ENAMETOOLONG, Call::create};
        s.slot = registerTemporaryFile(currentDirectory, s.temporary.c_str());
        if (s.slot == noSlot) return {EMFILE, Call::create};
        failure = createExclusiveAt(currentDirectory, s.temporary, permissions, s.handle);
        if (failure) forgetTemporaryFile(std::exchange(s.slot, noSlot));
    }
    return failure;
}

SystemError Update::stageOwnFile(const std::string& name, const std::string& content,
                                 const std::optional<OwnerAndGroup>& keeper) {
    Staged s;
    s.base = name;
    s.name = name;
    FileStatus info;
    if (SystemError failure = ownOriginal(name, info, s.original)) return failure;
    s.read = versionOf(info);
    SystemError failure = createInGameDirectory(s, ownFileMode);
    if (failure) return failure;
    // From here on the staged file is the update's: a failure removes it.
    failure = writeAll(s.handle, content.data(), content.size(), s.temporary.c_str());
    if (!failure && keeper) failure = setOwner(s.handle, s.temporary, keeper->owner, keeper->group);
    // The umask may have taken bits off at the create.
    if (!failure) failure = setPermissions(s.handle, s.temporary, ownFileMode);
    std::uint32_t mode = 0;
    if (!failure) failure = identityOf(s.handle, s.staged, mode);
    if (!failure && s.handle >= ceiling_) {
        failure = closeHandle(std::exchange(s.handle, noHandle));
        s.parked = !failure;
    }
    s.finished = true;
    s.size = content.size();
    s.checksum.add(content.data(), content.size());
    if (failure) {
        remove(s);
        return failure;
    }
    pending_.push_back(std::move(s));
    state_ = State::staged;
    return {};
}

namespace {

// What is under a restored file's name now, never followed: nothing, or a
// regular file whose bytes (holes summed without reading them) are the
// journal's original; anything else is refused.
SystemError restoredOriginal(const std::string& name, FileStatus& info, bool& absent,
                             Original& original) {
    absent = false;
    SystemError failure = lookUpAt(currentDirectory, name, info);
    if (failure.error == ENOENT) {
        absent = true;
        return {};
    }
    if (failure) return failure;
    SystemError odd{ELOOP, Call::create};
    odd.refusal = Refusal::notRegular;
    if (!info.regular()) return odd;
    Handle file = noHandle;
    if (SystemError opened = openReadingAt(currentDirectory, name, file))
        return opened.error == ELOOP ? odd : opened;
    KeptFile kept;
    FileStatus after;
    failure = describeOpen(file, name, kept);
    if (!failure) failure = statusOf(file, name, after);
    SystemError closed = closeNamed(file, name);
    if (!failure) failure = closed;
    if (failure) return failure;
    original = {kept.size, kept.checksum};
    // Read between two looks: a file changed meanwhile is not the one read.
    SystemError changed{ESTALE, Call::read};
    changed.refusal = Refusal::changed;
    const bool same =
        versionOf(after) == versionOf(info) && kept.size == static_cast<std::uint64_t>(info.size);
    return same ? SystemError{} : changed;
}

// The staged file is open for writing only: it is read through a handle of
// its own, which must be on that very file.
SystemError describeStaged(const std::string& temporary, const FileIdentity& staged,
                           KeptFile& now) {
    Handle file = noHandle;
    if (SystemError failure = openReadingAt(currentDirectory, temporary, file)) return failure;
    FileIdentity identity;
    std::uint32_t mode = 0;
    SystemError failure = identityOf(file, identity, mode);
    if (!failure && identity != staged) {
        failure = {ESTALE, Call::openRead};
        failure.refusal = Refusal::replaced;
    }
    if (!failure) failure = describeOpen(file, temporary, now);
    SystemError closed = closeNamed(file, temporary);
    return failure ? failure : closed;
}

}  // namespace

// The temporary file made 0600 and given the backup's owner, group and
// attributes before the first byte; the mode, the file capability and the
// time after the last; then the file as it ended up is what the manifest
// says, or nothing is put back.
SystemError Update::stageRestored(const std::string& name, FoundFile& source,
                                  const KeptFile& kept) {
    if (source.file == noHandle) return {EBADF, Call::create};
    // A record lists a shift's members or a restore's, never both.
    if (!pending_.empty() && !pending_.front().restored) return {EINVAL, Call::create};
    Staged s;
    s.base = name;
    s.name = name;
    s.restored = true;
    FileStatus info;
    if (SystemError failure = restoredOriginal(name, info, s.absent, s.original)) return failure;
    if (!s.absent) s.read = versionOf(info);
    SystemError failure = createInGameDirectory(s, 0600);
    if (failure) return failure;
    // From here on the staged file is the update's: a failure removes it.
    s.attributes = {kept.owner, kept.group, kept.mode, {}};
    failure = copyAttributes(source, s.handle, s.temporary, s.staged, s.attributes.capability,
                             s.createdMode);
    if (!failure) failure = copyBytes(source.file, s.handle, kept.size, s.temporary, s.checksum);
    if (!failure) failure = settleAttributes(s.attributes, s.handle, s.temporary);
    if (!failure)
        failure =
            setModified(s.handle, s.temporary, kept.modifiedSeconds, kept.modifiedNanoseconds);
    KeptFile now;
    if (!failure) failure = describeStaged(s.temporary, s.staged, now);
    if (!failure && !sameKeptFile(kept, now)) {
        failure = {ESTALE, Call::read};
        failure.refusal = Refusal::changed;
    }
    if (!failure && s.handle >= ceiling_) {
        failure = closeHandle(std::exchange(s.handle, noHandle));
        s.parked = !failure;
    }
    s.finished = true;
    s.size = kept.size;
    if (failure) {
        remove(s);
        return failure;
    }
    pending_.push_back(std::move(s));
    state_ = State::staged;
    return {};
}

void Update::noteWritten(Handle handle, const void* bytes, std::size_t count) {
    if (Staged* s = find(handle)) {
        s->checksum.add(bytes, count);
        s->size += count;
    }
}

// With few handles to the process (a low ulimit -n), 255 temporary files
// cannot all stay open until the barrier: one past the handle ceiling is
// closed once finished, and opened again for its flush.
SystemError Update::finish(Handle handle) {
    Staged* s = find(handle);
    if (s == nullptr || s->finished) return {EBADF, Call::close};
    s->finished = true;
    SystemError failure = settledAtCreate(s->attributes, s->createdMode)
                              ? SystemError{}
                              : settleAttributes(s->attributes, handle, s->temporary);
    if (!failure && handle >= ceiling_) {
        failure = closeHandle(s->handle);
        s->handle = noHandle;
        s->parked = !failure;
    }
    if (failure) {
        remove(*s);
        pending_.erase(pending_.begin() + (s - pending_.data()));
    }
    return failure;
}

void Update::abandon(Handle handle) {
    if (Staged* s = find(handle)) {
        remove(*s);
        pending_.erase(pending_.begin() + (s - pending_.data()));
    }
}

namespace {

// Read only does for a flush; the handle flushed must be our file's.
SystemError unpark(Handle directory, const std::string& temporary, const FileIdentity& staged,
                   Handle& handle) {
    if (SystemError failure = openReadingAt(directory, temporary, handle)) return failure;
    FileIdentity identity;
    std::uint32_t mode = 0;
    if (SystemError failure = identityOf(handle, identity, mode)) return failure;
    SystemError replaced{ESTALE, Call::openRead};
    replaced.refusal = Refusal::replaced;
    return identity == staged ? SystemError{} : replaced;
}

// Before the renames: the name must still hold the very file that was read
// (else it was replaced, or removed), unchanged (else it was changed).
SystemError checkUnchanged(Handle directory, const std::string& base, const Version& read,
                           bool absent = false) {
    FileStatus info;
    SystemError failure = lookUpBeside(directory, base, info);
    if (failure.error != 0 && failure.error != ENOENT) return failure;
    // Nothing was there, and nothing may be: a link made meanwhile is never
    // renamed over without the sysop seeing it.
    if (absent) {
        SystemError appeared{EEXIST, Call::rename};
        appeared.refusal = Refusal::replaced;
        return failure.error == ENOENT ? SystemError{} : appeared;
    }
    const Version now = failure ? Version{} : versionOf(info);
    // Only a regular file can be the game read: a link made where it was
    // may even have its freed inode number.
    const bool regular = !failure && info.regular();
    if (regular && now == read) return {};
    SystemError refused{ESTALE, Call::rename};
    refused.refusal =
        regular && now.identity == read.identity ? Refusal::changed : Refusal::replaced;
    return refused;
}

// And the temporary name must still hold the file written: one put there by
// someone who may write the directory is no game's new content.
SystemError checkStaged(Handle directory, const std::string& temporary,
                        const FileIdentity& staged) {
    FileStatus info;
    if (SystemError failure = lookUpBeside(directory, temporary, info)) return failure;
    SystemError swapped{ESTALE, Call::rename};
    swapped.refusal = Refusal::replaced;
    return info.identity == staged ? SystemError{} : swapped;
}

}  // namespace

SystemError Update::flushAndClose(std::size_t first, std::size_t count, std::string& concerned) {
    std::vector<FileToFlush> files;
    for (std::size_t i = first; i < first + count; ++i) {
        Staged& s = pending_[i];
        concerned = s.name;
        if (!s.finished) return {EBADF, Call::fsync};
        if (s.parked) {
            if (SystemError failure = unpark(s.directory, s.temporary, s.staged, s.handle))
                return failure;
            s.parked = false;
        }
        files.push_back({s.handle, s.temporary});
    }
    std::size_t failedAt = 0;
    if (SystemError failure = flushEveryFile(files, *workers_, failedAt)) {
        concerned = pending_[first + failedAt].name;
        return failure;
    }
    for (std::size_t i = first; i < first + count; ++i) {
        Staged& s = pending_[i];
        concerned = s.name;
        SystemError failure = closeNamed(s.handle, s.temporary);
        s.handle = noHandle;
        if (failure) return failure;
    }
    return {};
}

// Every directory that holds a temporary file, each once; `concerned` names
// the one that failed (".", or the game whose link leads there).
SystemError Update::flushDirectories(std::string& concerned) {
    std::vector<Handle> flushed;
    for (const Staged& s : pending_) {
        if (std::find(flushed.begin(), flushed.end(), s.directory) != flushed.end()) continue;
        flushed.push_back(s.directory);
        const std::string path = s.directory == currentDirectory ? std::string(".") : s.name;
        if (SystemError failure = flushDirectory(s.directory, path)) {
            concerned = path;
            return failure;
        }
    }
    return {};
}

SystemError Update::checkAll(std::string& concerned) {
    for (const Staged& s : pending_) {
        concerned = s.name;
        if (SystemError failure = checkUnchanged(s.directory, s.base, s.read, s.absent))
            return failure;
        if (SystemError failure = checkStaged(s.directory, s.temporary, s.staged)) {
            concerned = s.temporary;
            return failure;
        }
    }
    concerned.clear();
    return {};
}

SystemError Update::prepare(std::string& concerned) {
    if (!workers_) workers_ = std::make_unique<Workers>(threads_);
    state_ = State::staged;
    // All at once while their handles are open; from the first parked one
    // on, in batches that fit below the ceiling again.
    std::size_t open = 0;
    while (open < pending_.size() && !pending_[open].parked) ++open;
    if (SystemError failure = flushAndClose(0, open, concerned)) return failure;
    const auto batch = static_cast<std::size_t>(std::max(1, ceiling_ / 2));
    for (std::size_t first = open; first < pending_.size(); first += batch) {
        std::size_t count = std::min(batch, pending_.size() - first);
        if (SystemError failure = flushAndClose(first, count, concerned)) return failure;
    }
    // The creates must be on the disk before the journal that lists them:
    // otherwise a crash could keep the journal and lose a temporary file.
    // Every game is checked once the journal is on the disk (commit), which
    // sees whatever changed during the barrier too.
    concerned.clear();
    SystemError failure = flushDirectories(concerned);
    state_ = failure ? State::abandoned : State::prepared;
    return failure;
}

// The renames made and the rest left to the next run: none of them is
// removed when the update goes.
void Update::letGo() {
    for (Staged& s : pending_) {
        letGoNow(std::exchange(s.readHandle, noHandle));
        forgetTemporaryFile(s.slot);
        dropDirectory(s.directory);
    }
    pending_.clear();
}

SystemError Update::renameAll(std::string& concerned, bool& leftForNextRun) {
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        Staged& s = pending_[i];
        concerned = s.name;
        // Every member and temporary name was checked once the journal was
        // on the disk, and the renames follow at once: they are not looked
        // at again. A look right before each rename would only narrow the
        // moments in which a write goes unseen, never close them (a door
        // holding the game open writes into the file renamed over, after
        // it), and one it caught among the renames would leave the update
        // half made for the sysop to sort out, where the check before the
        // first rename changes nothing. One who may write the directory
        // could as well put any file under the name after its rename. A name
        // that was absent is taken only while it still is, in the rename
        // itself: a link planted under it is neither followed nor replaced.
        state_ = State::committing;
        Handle original = std::exchange(s.readHandle, noHandle);
        if (original == noHandle && workers_->mayUseThreads())
            original = holdFile(s.directory, s.base, ceiling_);
        SystemError failure = s.absent ? renameIfAbsentAt(s.directory, s.temporary, s.base)
                                       : renameAt(s.directory, s.temporary, s.base);
        if (failure.error == EEXIST && s.absent) failure.refusal = Refusal::replaced;
        if (workers_->mayUseThreads()) {
            letGoLater(original, *workers_);
        } else {
            letGoNow(original);
        }
        if (!failure) continue;
        if (i == 0) return failure;
        leftForNextRun = true;
        // What was renamed is made durable as far as it can be; the journal
        // stays either way, and the next run finishes from it.
        std::string ignored;
        if (SystemError flushed = flushDirectories(ignored)) {
            late_ = flushed;
            lateConcerned_ = ignored;
        }
        letGo();
        return failure;
    }
    return {};
}

SystemError Update::commit(std::string& concerned, bool& leftForNextRun) {
    leftForNextRun = false;
    concerned.clear();
    if (pending_.empty()) return {};
    std::vector<JournalEntry> entries;
    for (const Staged& s : pending_) {
        JournalEntry entry{s.temporary, s.name, s.size, s.checksum.value(), s.original};
        if (s.restored) {
            entry.restored = true;
            entry.originalAbsent = s.absent;
            entry.owner = s.attributes.owner;
            entry.group = s.attributes.group;
            entry.mode = s.attributes.mode & 07777;
        }
        entries.push_back(std::move(entry));
    }
    holdSignals();
    SystemError notRemoved;
    SystemError failure = writeJournal(entries, notRemoved);
    tellLeftBehind(journalName, notRemoved);
    if (failure) {
        state_ = State::abandoned;
        releaseSignals();
        return failure;
    }
    // The journal's flush takes a while: whatever changed meanwhile is seen
    // now, every member at once before any is renamed, and a break that came
    // then still undoes everything.
    failure = checkAll(concerned);
    if (failure || breakPending()) {
        removeJournalTelling();
        state_ = State::abandoned;
        releaseSignals();  // a pending break is taken here
        return failure ? failure : SystemError{EINTR, Call::rename};
    }
    if (!workers_) workers_ = std::make_unique<Workers>(threads_);
    state_ = State::journaled;
    failure = renameAll(concerned, leftForNextRun);
    if (failure) {
        state_ = leftForNextRun ? State::leftForNextRun : State::abandoned;
        // Before the first rename: as above.
        if (!leftForNextRun) removeJournalTelling();
        releaseSignalsDroppingBreaks();
        return failure;
    }
    // The renames are made. A directory that cannot be flushed may yet lose
    // them in a crash: the journal then stays, so that the next run finds
    // what the disk kept and finishes it.
    state_ = State::done;
    std::string directory;
    late_ = flushDirectories(directory);
    letGo();
    if (late_) {
        lateConcerned_ = directory;
        return {};
    }
    late_ = removeJournal();
    if (late_) lateConcerned_ = journalName;
    return {};
}

void releaseAfterCommit() {
    breaksEndTheRunWith(0);
    releaseSignalsDroppingBreaks();
}

}  // namespace chronofix::transaction
