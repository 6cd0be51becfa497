/*
 * Makes a dated backup directory for a run under a root, then prunes older backups taken from the
 * same working directory. keepDatedBackup opens or makes the root, reads the clock once, tries one
 * name after another until it has made a directory itself, and prunes only after that directory
 * was filled. Pruning takes its candidates from lookAtBackups, whose sort by name is what puts the
 * oldest first. Trouble in making a backup goes through failMaking and ends the run, while trouble
 * in removing an old one is only noted.
 */
#include "store/backups.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <set>

#include "platform/backupfiles.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/names.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "store/backup.h"

namespace chronofix {
namespace {

// The suffix has room for two digits: a sequence of 100 would give ".100", which isDatedBackupName
// turns away, so the backup would never be listed or pruned.
constexpr int mostInOneSecond = 99;

std::string inRoot(const std::string& root, const std::string& name) {
    return root.ends_with('/') ? root + name : root + "/" + name;
}

// Callers count on this not returning: openRoot would otherwise hand back the handle of a failed
// open. What was begun is discarded first, with `made` telling whether this run created the
// directory.
[[noreturn]] void failMaking(const std::string& path, platform::Handle backup, bool made,
                             const platform::SystemError& failure, bool updateFinished = false) {
    tellLeft(platform::discardBackup(backup, {}, path, made));
    platform::keepNote(stderrLine::backupFailed(path, updateFinished).c_str());
    const int number = platform::failureNumberOf(failure);
    stopOnFailure(number);
    endRun(static_cast<std::uint16_t>(number));
}

// Opens ROOT, made when `make`; refuses one that is not to be trusted.
platform::Handle openRoot(const std::string& root, bool make, bool updateFinished = false) {
    platform::Handle handle = platform::noHandle;
    bool made = false;
    bool untrusted = false;
    platform::SystemError failure =
        platform::openBackupDirectory(root, !make, handle, made, untrusted);
    // Tested before the failure, so a root that is both untrusted and failing is refused as
    // untrusted.
    if (untrusted) {
        if (handle != platform::noHandle) (void)platform::closeHandle(handle);
        refuseRun(stderrLine::backupRootUntrusted(root), backupTakenExit);
    }
    if (failure) failMaking(root, handle, made, failure, updateFinished);
    return handle;
}

// A directory of the run's user alone, no link, that holds exactly the files
// its manifest lists and the manifest: nothing of anyone else's is in it.
bool holdsOnlyItsOwn(const std::string& path, const BackupManifest& manifest) {
    platform::Handle handle = platform::noHandle;
    bool made = false;
    bool untrusted = false;
    const platform::SystemError failure =
        platform::openBackupDirectory(path, true, handle, made, untrusted);
    // The handle served only the check of the directory. Closing it here, ahead of the returns,
    // means that none of them leaks it.
    if (handle != platform::noHandle) (void)platform::closeHandle(handle);
    if (failure || untrusted || handle == platform::noHandle) return false;
    std::vector<std::string> names;
    if (platform::listDirectory(path, names)) return false;
    // The manifest's own name is put in beside the files it lists, since it lies in the same
    // directory.
    std::set<std::string> listed{manifestName};
    for (const platform::KeptFile& file : manifest.files) listed.insert(file.name);
    // A missing file fails this as much as an extra one. With one file listed and a stray
    // notes.txt beside it, three names stand against two. The sizes are compared too because a set
    // would hide a name listed twice.
    return std::set<std::string>(names.begin(), names.end()) == listed &&
           names.size() == listed.size();
}

// An old backup that could not be removed whole: still whole when its
// manifest stayed (the next prune tries again), else no backup any more.
void tellRemoval(const std::string& path, const platform::SystemError& failure) {
    if (!failure) return;
    platform::addLeftoverNote(
        stderrLine::oldBackupLeft(path, platform::failureNumberOf(failure)).c_str());
}

// A failure here leaves a backup as it was or without its manifest (then
// --report names it incomplete, and the run says so); the run's own backup
// is whole either way.
void removeOldBackups(const std::string& root, const std::string& own, int keep) {
    bool missing = false;
    const std::string from = platform::workingDirectory();
    std::vector<BackupSeen> whole;
    // The new backup is left out by name, not by its place in the order, so it stays even if the
    // clock was set back and it sorts before older ones. `missing` is not needed: a root that
    // cannot be listed gives no candidates.
    for (BackupSeen& seen : lookAtBackups(root, missing)) {
        if (seen.name != own && seen.manifest && seen.manifest->from == from) {
            whole.push_back(std::move(seen));
        }
    }
    // The new backup takes one of the `keep` places, so `keep` has to be at least 1. With keep 7
    // and nine older backups, six stay and the three oldest are up for removal.
    const auto others = static_cast<std::size_t>(keep - 1);
    // Also keeps the subtraction below from wrapping round.
    if (whole.size() <= others) return;
    whole.resize(whole.size() - others);  // oldest first: these go
    for (const BackupSeen& seen : whole) {
        const std::string path = inRoot(root, seen.name);
        // A backup passed over here is not made up for by removing a newer one, so more than
        // `keep` may remain.
        if (!holdsOnlyItsOwn(path, *seen.manifest)) continue;
        std::vector<std::string> names;
        for (const platform::KeptFile& file : seen.manifest->files) names.push_back(file.name);
        tellRemoval(path, platform::removeBackup(path, manifestName, names));
    }
}

}  // namespace

// Zero-padded fields make the order of the names the order of the dates. The name without a suffix
// is a prefix of the one with ".02", so it sorts first within its second.
std::string datedBackupName(const platform::ClockReading& when, int sequence) {
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d-%02d%02d%02d", when.year, when.month, when.day,
                  when.hour, when.minute, when.second);
    std::string name = text;
    if (sequence > 1) {
        std::snprintf(text, sizeof text, ".%02d", sequence);
        name += text;
    }
    return name;
}

// Checks the form and not the calendar: "2026-99-99-999999" passes.
bool isDatedBackupName(std::string_view name) {
    constexpr std::string_view shape = "dddd-dd-dd-dddddd";
    // The 3 is for a suffix such as ".02". With only these two lengths let through, the indexing
    // below stays in bounds.
    if (name.size() != shape.size() && name.size() != shape.size() + 3) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = name[i] >= '0' && name[i] <= '9';
        if (shape[i] == 'd' ? !digit : name[i] != shape[i]) return false;
    }
    if (name.size() == shape.size()) return true;
    const std::string_view sequence = name.substr(shape.size());
    // Both sides have two digits, so comparing text is comparing numbers. ".00" and ".01" are
    // turned away because datedBackupName writes no suffix below 2.
    return sequence[0] == '.' && sequence[1] >= '0' && sequence[1] <= '9' && sequence[2] >= '0' &&
           sequence[2] <= '9' && sequence.substr(1) >= "02";
}

void checkBackups(const std::string& root) {
    platform::Handle handle = openRoot(root, false);
    if (handle != platform::noHandle) (void)platform::closeHandle(handle);
}

std::string keepDatedBackup(const std::string& root, const GameDirectory& games, int keep,
                            bool updateFinished) {
    const platform::Handle rootHandle = openRoot(root, true, updateFinished);
    (void)platform::closeHandle(rootHandle);
    // Read once, so the names tried, the date handed to keepBackupInto and the name spared by the
    // pruning all come from the same moment.
    const platform::ClockReading now = platform::readClock();
    std::string path;
    for (int sequence = 1; sequence <= mostInOneSecond; ++sequence) {
        path = inRoot(root, datedBackupName(now, sequence));
        platform::Handle backup = platform::noHandle;
        bool made = false;
        bool untrusted = false;
        platform::SystemError failure =
            platform::openBackupDirectory(path, false, backup, made, untrusted);
        if (failure) failMaking(path, backup, made, failure, updateFinished);
        if (!made) {
            // Anything already under the name is someone's: the next name.
            if (backup != platform::noHandle) (void)platform::closeHandle(backup);
            continue;
        }
        keepBackupInto(path, backup, true, games, backupDate(now), updateFinished);
        removeOldBackups(root, datedBackupName(now, sequence), keep);
        return path;
    }
    // Reached only when all the names for this second were taken. `path` is then the last one
    // tried, ending in ".99", and there is nothing of this run's to discard.
    failMaking(path, platform::noHandle, false, {EEXIST, platform::Call::create}, updateFinished);
}

std::vector<BackupSeen> lookAtBackups(const std::string& root, bool& missing) {
    std::vector<std::string> names;
    platform::SystemError failure = platform::listDirectory(root, names);
    // ENOTDIR counts as missing too, as when ROOT is a plain file. Another listing failure also
    // gives an empty list, but with `missing` false.
    missing = failure.error == ENOENT || failure.error == ENOTDIR;
    std::vector<BackupSeen> seen;
    if (failure) return seen;
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (!isDatedBackupName(name)) continue;
        std::string text;
        bool present = false;
        BackupSeen backup{name, std::nullopt};
        // readManifest gives back a failure, so `!` means that it went well; `present` must hold
        // as well before the text is parsed.
        if (!platform::readManifest(inRoot(root, name), manifestName, manifestBound, text,
                                    present) &&
            present) {
            backup.manifest = readManifestText(text);
        }
        // Added with or without a manifest, so that a caller can tell of incomplete backups;
        // removeOldBackups skips those itself.
        seen.push_back(std::move(backup));
    }
    return seen;
}

}  // namespace chronofix
