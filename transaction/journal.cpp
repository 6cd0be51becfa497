#include "transaction/journal.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <memory>
#include <utility>

#include "platform/attributes.h"
#include "platform/backupfiles.h"
#include "platform/directory.h"
#include "platform/durability.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/primitives.h"
#include "platform/regular.h"

namespace chronofix::transaction {

using namespace platform;

namespace {

constexpr std::string_view firstLine = "chronofix commit record 2\n";
// A record that lists a restore's files: its lines carry more fields.
constexpr std::string_view restoreFirstLine = "chronofix commit record 3\n";
constexpr std::string_view absentField = "-";
constexpr std::uint32_t permissionBits = 07777;

std::string hex(std::uint64_t value) {
    char digits[17];
    auto [end, ignored] = std::to_chars(digits, digits + sizeof digits, value, 16);
    return {digits, end};
}

bool numberFrom(std::string_view text, int base, std::uint64_t& value) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value, base);
    return error == std::errc{} && stop == end && !text.empty();
}

std::uint64_t checksumOf(std::string_view text) {
    Checksum sum;
    sum.add(text.data(), text.size());
    return sum.value();
}

// Splits `line` at its tabs into exactly `count` fields.
bool fieldsOf(std::string_view line, std::vector<std::string_view>& fields, std::size_t count) {
    fields.clear();
    for (;;) {
        std::size_t tab = line.find('\t');
        fields.push_back(line.substr(0, tab));
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    return fields.size() == count;
}

// A version 2 line has six fields; a version 3 line (a restore's) nine.
bool entryFrom(std::string_view line, bool restore, JournalEntry& entry) {
    std::vector<std::string_view> f;
    if (!fieldsOf(line, f, restore ? 9 : 6)) return false;
    entry.temporary = f[0];
    entry.game = f[1];
    if (entry.temporary.empty() || entry.game.empty() || !numberFrom(f[2], 10, entry.size) ||
        !numberFrom(f[3], 16, entry.checksum))
        return false;
    if (!restore) {
        return numberFrom(f[4], 10, entry.original.size) &&
               numberFrom(f[5], 16, entry.original.checksum);
    }
    entry.restored = true;
    entry.originalAbsent = f[4] == absentField && f[5] == absentField;
    std::uint64_t owner = 0;
    std::uint64_t group = 0;
    std::uint64_t mode = 0;
    const bool original = entry.originalAbsent || (numberFrom(f[4], 10, entry.original.size) &&
                                                   numberFrom(f[5], 16, entry.original.checksum));
    if (!original || !numberFrom(f[6], 10, owner) || !numberFrom(f[7], 10, group) ||
        !numberFrom(f[8], 8, mode) || owner > UINT32_MAX || group > UINT32_MAX || mode > 07777)
        return false;
    entry.owner = static_cast<std::uint32_t>(owner);
    entry.group = static_cast<std::uint32_t>(group);
    entry.mode = static_cast<std::uint32_t>(mode);
    return true;
}

std::string octal(std::uint32_t value) {
    char digits[12];
    auto [end, ignored] = std::to_chars(digits, digits + sizeof digits, value, 8);
    return {digits, end};
}

std::string entryLine(const JournalEntry& e, bool restore) {
    std::string line =
        e.temporary + '\t' + e.game + '\t' + std::to_string(e.size) + '\t' + hex(e.checksum) + '\t';
    if (restore && e.originalAbsent) {
        line += std::string(absentField) + '\t' + std::string(absentField);
    } else {
        line += std::to_string(e.original.size) + '\t' + hex(e.original.checksum);
    }
    if (restore)
        line +=
            '\t' + std::to_string(e.owner) + '\t' + std::to_string(e.group) + '\t' + octal(e.mode);
    return line + '\n';
}

bool allHex(std::string_view text) {
    return !text.empty() && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// ---- Reading the record and the files it lists -----------------------------

// At most `limit` bytes of `name` in `directory`, never through a link, from
// the very file `expected` describes (looked up just before).
SystemError readBounded(Handle directory, const std::string& name, const FileStatus& expected,
                        std::size_t limit, std::string& bytes, bool& same) {
    bytes.clear();
    same = false;
    Handle fd = noHandle;
    SystemError opened = openReadingAt(directory, name, fd);
    if (opened.error == ENOENT || opened.error == ELOOP) return {};
    if (opened) return opened;
    FileStatus info;
    SystemError failure = statusOf(fd, name, info);
    same = !failure && info.identity == expected.identity && info.regular();
    while (!failure && same && bytes.size() <= limit) {
        std::uint8_t block[4096];
        int got = 0;
        failure = readBlock(fd, block, sizeof block, got);
        if (got == 0) break;
        bytes.append(reinterpret_cast<const char*>(block), static_cast<std::size_t>(got));
    }
    SystemError closed = closeHandle(fd);
    return failure ? failure : closed;
}

SystemError lookUp(Handle directory, const std::string& name, FileStatus& info, bool& present) {
    SystemError failure = lookUpAt(directory, name, info);
    present = !failure;
    return failure.error == ENOENT ? SystemError{} : failure;
}

struct Digest {
    bool present = false;  // a regular file that could be read whole
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
};

SystemError digestOf(Handle directory, const std::string& name, const FileStatus& info,
                     Digest& digest) {
    digest = {};
    if (!info.regular() || static_cast<std::uint64_t>(info.size) > stagedLimit) return {};
    std::string bytes;
    bool same = false;
    if (SystemError failure = readBounded(directory, name, info, stagedLimit, bytes, same))
        return failure;
    if (!same || bytes.size() > stagedLimit) return {};
    digest = {true, bytes.size(), checksumOf(bytes)};
    return {};
}

// A restored file may be a record file of any size, sparse: read through a
// handle of its own, the holes summed without reading them
// (platform/backupfiles.h describeOpen); the very file looked up.
SystemError streamedDigestOf(Handle directory, const std::string& name, const FileStatus& info,
                             Digest& digest) {
    digest = {};
    if (!info.regular()) return {};
    Handle fd = noHandle;
    SystemError opened = openReadingAt(directory, name, fd);
    if (opened.error == ENOENT || opened.error == ELOOP) return {};
    if (opened) return opened;
    FileStatus now;
    SystemError failure = statusOf(fd, name, now);
    KeptFile kept;
    const bool same = !failure && now.regular() && now.identity == info.identity;
    if (same) failure = describeOpen(fd, name, kept);
    SystemError closed = closeNamed(fd, name);
    if (failure) return failure;
    if (closed) return closed;
    if (same) digest = {true, kept.size, kept.checksum};
    return {};
}

struct Planned {
    JournalEntry entry;
    FoundFile game;  // its directory holds the temporary file
    bool toRename = false;
    // The program's own file (the mark) rather than a game.
    bool own = false;
    // Its temporary file gone and the file still holding the bytes read: no
    // rename was made for it.
    bool untouched = false;
    bool ownPresent = false;
};

struct Recovery {
    const GameNameTest& isGameName;
    const GameNameTest& isRecordName;
    std::string_view ownFile;
    RecoveryFinding& finding;
    FileStatus record;
    std::vector<Planned> plan;
    // The run's (none for a look that changes nothing).
    DirectoryLocks* locks;
    // The owner of the games listed (the record's owner check makes them
    // one), and how many were listed.
    std::uint32_t gamesOwner = 0;
    std::size_t games = 0;

    bool refuse(JournalRefusal why, const std::string& file, const std::string& game) {
        finding.refusal = why;
        finding.file = file;
        finding.game = game;
        return false;
    }

    SystemError check(Planned& p, bool& fine);
    SystemError checkOwn(Planned& p, bool& fine);
    SystemError checkRestored(Planned& p, bool& fine);
    SystemError restoredTarget(const Planned& p, Digest& digest, bool& odd);
    bool temporaryFits(const Planned& p, const FileStatus& info) const;
    SystemError checkTemporary(Planned& p, const FileStatus& info, bool& fine);
    SystemError checkRenamed(Planned& p, bool& fine);
    SystemError gameDigest(const Planned& p, Digest& digest);
    SystemError lockDirectoryOf(Planned& p, bool& fine);
    SystemError stillAsChecked(Planned& p, bool& fine);
    SystemError complete();
    bool settle();
};

// Once every entry is checked. A record of ours lists games, not only an own
// file. Entries whose temporary files are gone while their files still hold
// the bytes read were never renamed: when that is so of every entry, no
// rename followed the record (a run stopped before its first, whose removal
// of the record failed) and it can go; when it is so of some only, bytes
// were lost.
bool Recovery::settle() {
    for (const Planned& p : plan) {
        if (p.own && games == 0) return refuse(JournalRefusal::foreignEntry, p.entry.game, {});
    }
    std::size_t untouched = 0;
    for (const Planned& p : plan) untouched += p.untouched ? 1 : 0;
    if (untouched == 0) return true;
    if (untouched == plan.size()) {
        finding.nothingRenamed = true;
        return true;
    }
    for (const Planned& p : plan) {
        if (p.untouched) return refuse(JournalRefusal::notWhole, p.entry.temporary, p.entry.game);
    }
    return true;
}

SystemError Recovery::gameDigest(const Planned& p, Digest& digest) {
    FileStatus info;
    bool present = false;
    digest = {};
    if (SystemError failure = lookUp(p.game.directory, p.game.base, info, present)) return failure;
    return present ? digestOf(p.game.directory, p.game.base, info, digest) : SystemError{};
}

// A temporary file that a run of ours could have made for this game, whole,
// and the game still the file that was read.
// A game's temporary file has the game's owner, group and mode; the own
// file's is made 0644 by the record's writer, or for the games' owner.
bool Recovery::temporaryFits(const Planned& p, const FileStatus& info) const {
    if (!info.regular() || info.links != 1) return false;
    if (p.entry.restored) {
        return info.owner == p.entry.owner && info.group == p.entry.group &&
               info.permissions == p.entry.mode;
    }
    if (p.own) {
        return info.permissions == ownFileMode &&
               (info.owner == record.owner || info.owner == gamesOwner);
    }
    return info.owner == p.game.owner && info.group == p.game.group &&
           info.permissions == (p.game.mode & permissionBits);
}

SystemError Recovery::checkTemporary(Planned& p, const FileStatus& info, bool& fine) {
    const JournalEntry& e = p.entry;
    if (!temporaryFits(p, info)) {
        fine = refuse(JournalRefusal::oddTemporary, e.temporary, e.game);
        return {};
    }
    Digest digest;
    if (SystemError failure = e.restored
                                  ? streamedDigestOf(p.game.directory, e.temporary, info, digest)
                                  : digestOf(p.game.directory, e.temporary, info, digest))
        return failure;
    if (!digest.present || digest.size != e.size || digest.checksum != e.checksum) {
        fine = refuse(JournalRefusal::notWhole, e.temporary, e.game);
        return {};
    }
    Digest game;
    bool odd = false;
    if (SystemError failure = e.restored ? restoredTarget(p, game, odd) : gameDigest(p, game))
        return failure;
    // An own file removed since is put back by the rename, and so is a
    // restored file (nothing of anyone's is lost); one that was absent must
    // be absent still, and one that was there must hold the bytes read.
    const bool gone = (p.own && !p.ownPresent) || (e.restored && !odd && !game.present);
    const bool asRead = e.restored && e.originalAbsent
                            ? !odd && !game.present
                            : !odd && game.present && game.size == e.original.size &&
                                  game.checksum == e.original.checksum;
    if (!gone && !asRead) {
        fine = refuse(JournalRefusal::gameChanged, e.game, e.game);
        return {};
    }
    p.toRename = true;
    fine = true;
    return {};
}

// No temporary file: the game must hold the new bytes, renamed before the
// crash.
SystemError Recovery::checkRenamed(Planned& p, bool& fine) {
    const JournalEntry& e = p.entry;
    Digest game;
    bool odd = false;
    if (SystemError failure = e.restored ? restoredTarget(p, game, odd) : gameDigest(p, game))
        return failure;
    if (!odd && game.present && game.size == e.size && game.checksum == e.checksum) {
        fine = true;
        return {};
    }
    const bool original =
        !odd && (e.originalAbsent ? !game.present
                                  : game.present && game.size == e.original.size &&
                                        game.checksum == e.original.checksum);
    // Not renamed, and its temporary file gone: fine only if no entry was
    // renamed either (decided once every entry is checked).
    if (original || (p.own && !p.ownPresent)) {
        p.untouched = true;
        fine = true;
        return {};
    }
    fine = refuse(JournalRefusal::gameChanged, e.temporary, e.game);
    return {};
}

// The own file is looked at under its own name, never through a link.
SystemError Recovery::checkOwn(Planned& p, bool& fine) {
    const JournalEntry& e = p.entry;
    p.own = true;
    p.game.directory = currentDirectory;
    p.game.base = e.game;
    p.game.name = e.game;
    if (!isTemporaryNameFor(e.temporary, e.game)) {
        fine = refuse(JournalRefusal::foreignEntry, e.temporary, e.game);
        return {};
    }
    FileStatus info;
    bool present = false;
    if (SystemError failure = lookUp(currentDirectory, e.game, info, present)) return failure;
    p.ownPresent = present;
    if (present && (!info.regular() || info.links != 1)) {
        fine = refuse(JournalRefusal::gameChanged, e.game, e.game);
        return {};
    }
    if (SystemError failure = lookUp(currentDirectory, e.temporary, info, present)) return failure;
    return present ? checkTemporary(p, info, fine) : checkRenamed(p, fine);
}

// A restored file's name in the game directory, looked at without following
// anything: absent, or a regular file whose bytes are digested; anything
// else is `odd`, and never renamed over.
SystemError Recovery::restoredTarget(const Planned& p, Digest& digest, bool& odd) {
    FileStatus info;
    bool present = false;
    digest = {};
    odd = false;
    if (SystemError failure = lookUp(currentDirectory, p.entry.game, info, present)) return failure;
    if (!present) return {};
    odd = !info.regular();
    if (odd) return {};
    if (SystemError failure = streamedDigestOf(currentDirectory, p.entry.game, info, digest))
        return failure;
    // Replaced while it was read: no file the record could name.
    odd = !digest.present;
    return {};
}

// A file a restore puts back: a game, a record file or the own file, by its
// bare name in the game directory; the record the run's own or root's.
SystemError Recovery::checkRestored(Planned& p, bool& fine) {
    const JournalEntry& e = p.entry;
    const bool game = isGameName(e.game);
    const bool known =
        game || (isRecordName && isRecordName(e.game)) || (!ownFile.empty() && e.game == ownFile);
    if (!known || e.game.find('/') != std::string::npos ||
        !isTemporaryNameFor(e.temporary, e.game)) {
        fine = refuse(JournalRefusal::foreignEntry, e.temporary, e.game);
        return {};
    }
    if (record.owner != runUser() && record.owner != 0) {
        fine = refuse(JournalRefusal::foreignRecord, journalName, e.game);
        return {};
    }
    p.game.directory = currentDirectory;
    p.game.base = e.game;
    p.game.name = e.game;
    if (game) {
        ++games;
        ++finding.games;
    }
    FileStatus info;
    bool present = false;
    if (SystemError failure = lookUp(currentDirectory, e.temporary, info, present)) return failure;
    return present ? checkTemporary(p, info, fine) : checkRenamed(p, fine);
}

SystemError Recovery::check(Planned& p, bool& fine) {
    fine = false;
    const JournalEntry& e = p.entry;
    if (e.restored) return checkRestored(p, fine);
    if (!ownFile.empty() && e.game == ownFile) return checkOwn(p, fine);
    if (!isGameName(e.game) || e.game.find('/') != std::string::npos) {
        fine = refuse(JournalRefusal::foreignEntry, e.game, e.game);
        return {};
    }
    SystemError failure = findRegular(e.game, p.game);
    if (failure.error == ENOENT) {
        fine = refuse(JournalRefusal::gameRemoved, e.game, e.game);
        return {};
    }
    if (failure) return failure;
    if (!isTemporaryNameFor(e.temporary, p.game.base)) {
        fine = refuse(JournalRefusal::foreignEntry, e.temporary, e.game);
        return {};
    }
    if (record.owner != runUser() && record.owner != p.game.owner) {
        fine = refuse(JournalRefusal::foreignRecord, journalName, e.game);
        return {};
    }
    gamesOwner = p.game.owner;
    ++games;
    ++finding.games;
    FileStatus info;
    bool present = false;
    if (SystemError failure = lookUp(p.game.directory, e.temporary, info, present)) return failure;
    return present ? checkTemporary(p, info, fine) : checkRenamed(p, fine);
}

// A temporary file in another directory than the game directory is renamed
// only under that directory's lock.
SystemError Recovery::lockDirectoryOf(Planned& p, bool& fine) {
    fine = true;
    if (p.game.directory == currentDirectory) return {};
    if (locks == nullptr) return {EBADF, Call::lock};
    bool busy = false;
    SystemError failure = locks->lock(p.game.directory, p.entry.game, busy);
    if (busy) {
        fine = refuse(JournalRefusal::directoryBusy, p.entry.temporary, p.entry.game);
        return {};
    }
    return failure;
}

// Right before its rename: the temporary file is the one checked and the game
// still holds the bytes that were read.
SystemError Recovery::stillAsChecked(Planned& p, bool& fine) {
    FileStatus info;
    bool present = false;
    if (SystemError failure = lookUp(p.game.directory, p.entry.temporary, info, present))
        return failure;
    fine = false;
    if (!present) {
        fine = refuse(JournalRefusal::notWhole, p.entry.temporary, p.entry.game);
        return {};
    }
    return checkTemporary(p, info, fine);
}

SystemError Recovery::complete() {
    for (Planned& p : plan) {
        if (!p.toRename) continue;
        bool fine = false;
        if (SystemError failure = lockDirectoryOf(p, fine); failure || !fine) return failure;
    }
    for (Planned& p : plan) {
        if (!p.toRename) continue;
        bool fine = false;
        if (SystemError failure = stillAsChecked(p, fine); failure || !fine) return failure;
        if (SystemError failure = renameAt(p.game.directory, p.entry.temporary, p.game.base))
            return failure;
        ++finding.renamed;
    }
    bool current = false;
    for (Planned& p : plan) {
        if (p.game.directory == currentDirectory && std::exchange(current, true)) continue;
        std::string path = p.game.directory == currentDirectory ? "." : p.entry.game;
        if (SystemError failure = flushDirectory(p.game.directory, path)) return failure;
    }
    return removeJournal();
}

// The record, if any, read within its bound. `odd` when something is under
// its name that no run of ours writes.
SystemError readRecord(FileStatus& info, bool& found, bool& odd, std::string& text) {
    found = false;
    odd = false;
    if (SystemError failure = lookUp(currentDirectory, journalName, info, found)) return failure;
    if (!found) return {};
    if (!info.regular() || static_cast<std::size_t>(info.size) > journalLimit) {
        odd = true;
        return {};
    }
    bool same = false;
    if (SystemError failure =
            readBounded(currentDirectory, journalName, info, journalLimit, text, same))
        return failure;
    odd = !same || text.size() > journalLimit;
    return {};
}

// Leftover temporary files in the game directory, which this run holds
// locked: regular files of the run's user or of the owner of the game
// they were made for. Anything else under such a name is no file of ours
// and stays; the scanner never takes it for a game.
// Older versions wrote the own file through "<name>.new-" and twelve digits.
bool isOldOwnTemporary(std::string_view name, std::string_view ownFile, std::string& base) {
    const std::string prefix = std::string(ownFile).append(".new-");
    if (ownFile.empty() || !name.starts_with(prefix) ||
        name.size() != prefix.size() + temporaryRandomDigits || !allHex(name.substr(prefix.size())))
        return false;
    base = ownFile;
    return true;
}

// A restore's temporary file of a name that is absent (a record file put
// back) is the run's, or has the owner of the game directory or of one of
// its games (the door's account, which owns the record files too).
bool gamesOwnerIs(const GameNameTest& isGameName, const std::vector<std::string>& names,
                  std::uint32_t owner) {
    FileStatus info;
    bool present = false;
    if (!lookUp(currentDirectory, ".", info, present) && present && info.owner == owner)
        return true;
    for (const std::string& name : names) {
        if (!isGameName(name)) continue;
        if (!lookUp(currentDirectory, name, info, present) && present && info.regular() &&
            info.owner == owner)
            return true;
    }
    return false;
}

SystemError removeLeftovers(const GameNameTest& isGameName, const GameNameTest& isRecordName,
                            std::string_view ownFile, RecoveryFinding& finding) {
    std::vector<std::string> names;
    if (listDirectory(".", names)) return {};
    for (const std::string& name : names) {
        std::string base;
        const bool ours = (isTemporaryName(name, base) && (isGameName(base) || base == ownFile ||
                                                           (isRecordName && isRecordName(base)))) ||
                          isOldOwnTemporary(name, ownFile, base);
        if (!ours) continue;
        FileStatus info;
        bool present = false;
        if (SystemError failure = lookUp(currentDirectory, name, info, present)) return failure;
        if (!present || !info.regular()) continue;
        FileStatus game;
        bool gamePresent = false;
        // A game that cannot be looked up owns no leftover: only the run's own are removed then.
        SystemError looked = lookUp(currentDirectory, base, game, gamePresent);
        if (looked) gamePresent = false;
        const bool absent = !looked && !gamePresent;
        const bool ownersOwn = gamePresent ? info.owner == game.owner
                                           : absent && gamesOwnerIs(isGameName, names, info.owner);
        if (info.owner != runUser() && !ownersOwn) continue;
        SystemError failure = removeAt(currentDirectory, name);
        if (failure && failure.error != ENOENT) return failure;
        if (!failure) ++finding.removed;
    }
    return {};
}

}  // namespace

// A record lists a shift's files or a restore's, never both.
std::string journalText(const std::vector<JournalEntry>& entries) {
    const bool restore = !entries.empty() && entries.front().restored;
    std::string text(restore ? restoreFirstLine : firstLine);
    for (const JournalEntry& e : entries) text += entryLine(e, restore);
    text += "end\t" + std::to_string(entries.size()) + '\t' + hex(checksumOf(text)) + '\n';
    return text;
}

bool readJournalText(std::string_view text, std::vector<JournalEntry>& entries) {
    entries.clear();
    const bool restore = text.starts_with(restoreFirstLine);
    if ((!restore && !text.starts_with(firstLine)) || !text.ends_with('\n') || text.size() < 2)
        return false;
    std::size_t lastStart = text.rfind('\n', text.size() - 2);
    if (lastStart == std::string_view::npos) return false;
    ++lastStart;
    std::vector<std::string_view> last;
    std::uint64_t n = 0;
    std::uint64_t sum = 0;
    if (!fieldsOf(text.substr(lastStart, text.size() - lastStart - 1), last, 3) ||
        last[0] != "end" || !numberFrom(last[1], 10, n) || !numberFrom(last[2], 16, sum) ||
        sum != checksumOf(text.substr(0, lastStart)))
        return false;
    std::vector<JournalEntry> read;
    const std::size_t head = (restore ? restoreFirstLine : firstLine).size();
    std::string_view body = text.substr(head, lastStart - head);
    while (!body.empty()) {
        std::size_t end = body.find('\n');
        JournalEntry entry;
        if (!entryFrom(body.substr(0, end), restore, entry)) return false;
        read.push_back(entry);
        body.remove_prefix(end + 1);
    }
    if (read.size() != n) return false;
    entries = std::move(read);
    return true;
}

SystemError writeJournal(const std::vector<JournalEntry>& entries, SystemError& notRemoved) {
    notRemoved = {};
    Handle fd = noHandle;
    if (SystemError failure = createExclusiveAt(currentDirectory, journalName, 0600, fd))
        return failure;
    const std::string text = journalText(entries);
    SystemError failure = writeAll(fd, text.data(), text.size(), journalName);
    if (!failure) failure = flushData(fd, journalName);
    SystemError closed = closeHandle(fd);
    if (!failure) failure = closed;
    if (!failure) failure = flushDirectory(currentDirectory, ".");
    // What was made of it goes; a removal that fails too leaves a record
    // that was never whole on the disk, which the next run removes (the
    // caller tells the sysop so).
    if (failure) notRemoved = removeJournal();
    return failure;
}

SystemError removeJournal() {
    if (SystemError failure = removeAt(currentDirectory, journalName)) return failure;
    return flushDirectory(currentDirectory, ".");
}

bool journalPresent() {
    FileStatus info;
    bool present = false;
    return !lookUp(currentDirectory, journalName, info, present) && present;
}

SystemError recoverUnfinishedUpdate(const GameNameTest& isGameName, std::string_view ownFile,
                                    DirectoryLocks* locks, RecoveryFinding& finding,
                                    const GameNameTest& isRecordName) {
    finding = {};
    const bool changing = locks != nullptr;
    Recovery recovery{isGameName, isRecordName, ownFile, finding, {}, {}, locks};
    std::string text;
    bool odd = false;
    if (SystemError failure = readRecord(recovery.record, finding.recordFound, odd, text))
        return failure;
    finding.recordOwner = recovery.record.owner;
    if (odd) {
        recovery.refuse(JournalRefusal::oddRecord, journalName, {});
        return {};
    }
    if (finding.recordFound) {
        std::vector<JournalEntry> entries;
        finding.recordWhole = readJournalText(text, entries);
        finding.listed = entries.size();
        for (JournalEntry& e : entries) recovery.plan.push_back({std::move(e), {}, false});
        for (Planned& p : recovery.plan) {
            bool fine = false;
            if (SystemError failure = recovery.check(p, fine)) return failure;
            if (!fine) return {};
            if (p.toRename) ++finding.toRename;
        }
        if (!recovery.settle()) return {};
        if (!changing) return {};
        if (!finding.recordWhole || finding.nothingRenamed) {
            // Never on the disk whole, so no rename came after it; only its
            // writer (or the owner of the directory's games) sees it go.
            if (recovery.record.owner != runUser() && runUser() != 0) {
                recovery.refuse(JournalRefusal::foreignRecord, journalName, {});
                return {};
            }
            if (SystemError failure = removeJournal()) return failure;
        } else if (SystemError failure = recovery.complete();
                   failure || finding.refusal != JournalRefusal::none) {
            return failure;
        }
    }
    if (!changing) return {};
    return removeLeftovers(isGameName, isRecordName, ownFile, finding);
}

}  // namespace chronofix::transaction
