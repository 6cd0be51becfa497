#include "platform/recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "platform/commitrecord.h"
#include "platform/durability.h"
#include "platform/listing.h"
#include "platform/regular.h"
#include "platform/replace.h"
#include "platform/syscall.h"

namespace chronofix::platform {

namespace {

template <typename Syscall>
CallResult callOn(Call call, const std::string& path, Syscall syscall) {
    return systemCall(call, path.c_str(), [&](Fault) { return static_cast<long>(syscall()); });
}

struct Digest {
    bool present = false;
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
};

// The size and checksum of `base` in `directory`, its link not followed.
SystemError digestOf(Handle directory, const std::string& base, Digest& digest) {
    digest = {};
    CallResult opened = callOn(Call::openRead, base, [&] {
        return ::openat(directory, base.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    if (opened.failure.error == ENOENT) return {};
    if (opened.failure) return opened.failure;
    auto fd = static_cast<Handle>(opened.value);
    digest.present = true;
    Checksum sum;
    SystemError failure = readToTheEnd(fd, [&](const std::uint8_t* bytes, std::size_t count) {
        sum.add(bytes, count);
        digest.size += count;
    });
    digest.checksum = sum.value();
    SystemError closed = closeHandle(fd);
    return failure ? failure : closed;
}

bool holds(const Digest& digest, const CommitEntry& entry) {
    return digest.present && digest.size == entry.size && digest.checksum == entry.checksum;
}

struct Planned {
    CommitEntry entry;
    FoundFile game;  // its directory holds the temporary file
    bool toRename = false;
};

// Whether the entry's new bytes are whole where they are: in the temporary
// file still to be renamed, or in the game it was renamed over. The record
// lies in a directory that others may write, and a run as root follows it:
// an entry is taken only as a replacement could have written it, a game of
// this directory by its bare name (checked first) and, beside the file that
// game stands for, a temporary name of ours made for it.
SystemError checkEntry(Planned& p, bool& whole, bool& foreign,
                       const std::function<bool(const std::string&)>& isGameName) {
    whole = false;
    foreign = false;
    if (!isGameName(p.entry.game) || p.entry.game.find('/') != std::string::npos) {
        foreign = true;
        return {};
    }
    SystemError failure = findRegular(p.entry.game, p.game);
    if (failure) return failure.error == ENOENT ? SystemError{} : failure;
    if (!isTemporaryNameFor(p.entry.temporary, p.game.base)) {
        foreign = true;
        return {};
    }
    Digest digest;
    if (SystemError failure = digestOf(p.game.directory, p.entry.temporary, digest)) return failure;
    p.toRename = digest.present;
    if (!digest.present) {
        if (SystemError failure = digestOf(p.game.directory, p.game.base, digest)) return failure;
    }
    whole = holds(digest, p.entry);
    return {};
}

// Every entry checked before anything is changed.
SystemError check(std::vector<Planned>& plan, RecoveryFinding& finding,
                  const std::function<bool(const std::string&)>& isGameName) {
    for (Planned& p : plan) {
        bool whole = false;
        bool foreign = false;
        if (SystemError failure = checkEntry(p, whole, foreign, isGameName)) return failure;
        if (whole && !foreign) continue;
        finding.notWholeTemporary = p.entry.temporary;
        finding.notWholeGame = p.entry.game;
        finding.foreign = foreign;
        return {};
    }
    return {};
}

SystemError complete(std::vector<Planned>& plan, RecoveryFinding& finding) {
    for (Planned& p : plan) {
        if (!p.toRename) continue;
        SystemError failure = callOn(Call::rename, p.entry.temporary, [&] {
                                  return ::renameat(p.game.directory, p.entry.temporary.c_str(),
                                                    p.game.directory, p.game.base.c_str());
                              }).failure;
        if (failure) return failure;
        ++finding.renamed;
    }
    bool current = false;
    for (Planned& p : plan) {
        if (p.game.directory == currentDirectory && std::exchange(current, true)) continue;
        std::string path = p.game.directory == currentDirectory ? "." : p.entry.game;
        if (SystemError failure = flushDirectory(p.game.directory, path)) return failure;
    }
    return removeCommitRecord();
}

SystemError finishRecord(const std::string& text, RecoveryFinding& finding,
                         const std::function<bool(const std::string&)>& isGameName) {
    std::vector<CommitEntry> entries;
    finding.recordWhole = readCommitRecordText(text, entries);
    if (!finding.recordWhole) return removeCommitRecord();
    finding.listed = entries.size();
    std::vector<Planned> plan;
    for (const CommitEntry& e : entries) plan.push_back({e, {}, false});
    SystemError failure = check(plan, finding, isGameName);
    if (!failure && finding.notWholeTemporary.empty()) failure = complete(plan, finding);
    for (Planned& p : plan) (void)releaseFound(p.game);
    return failure;
}

SystemError removeLeftovers(const std::function<bool(const std::string&)>& leftover,
                            RecoveryFinding& finding) {
    // A directory that cannot be listed now keeps them for a later run; the
    // run itself fails where it must read the directory.
    std::vector<std::string> names;
    if (listDirectory(".", names)) return {};
    for (const std::string& name : names) {
        if (!leftover(name)) continue;
        SystemError failure =
            callOn(Call::unlink, name, [&] { return ::unlink(name.c_str()); }).failure;
        if (failure && failure.error != ENOENT) return failure;
        if (!failure) ++finding.removed;
    }
    return {};
}

}  // namespace

SystemError recoverUnfinishedUpdate(const std::function<bool(const std::string&)>& leftover,
                                    const std::function<bool(const std::string&)>& isGameName,
                                    RecoveryFinding& finding) {
    finding = {};
    std::string text;
    if (SystemError failure = readCommitRecord(finding.recordFound, text)) return failure;
    if (finding.recordFound) {
        if (SystemError failure = finishRecord(text, finding, isGameName)) return failure;
        if (!finding.notWholeTemporary.empty()) return {};
    }
    return removeLeftovers(leftover, finding);
}
}  // namespace chronofix::platform
