/*
 * Restores a backup in two steps: checkRestore looks at the backup and then at the game directory
 * and gives a RestorePlan, and restoreBackup stages what the plan lists and commits it. The plan
 * owns the handle of the backup directory; the manifest, the checks of the kept files and the
 * later staging all open their files through it, so the plan must outlive the restore. A check
 * that fails ends the run instead of returning, so the code after it may count on what it
 * established. The order of the plan's files is settled during the check and followed by the
 * staging.
 */
#include "store/restore.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <utility>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/names.h"
#include "platform/ownfile.h"
#include "platform/primitives.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"
#include "store/manifest.h"
#include "store/mark.h"
#include "store/refusals.h"
#include "store/transaction.h"
#include "transaction/update.h"

namespace chronofix {

// The exchange leaves noHandle behind, so the destructor of the moved-from plan does not close the
// handle this one now owns.
RestorePlan::RestorePlan(RestorePlan&& other) noexcept
    : directory(std::move(other.directory)),
      backup(std::exchange(other.backup, platform::noHandle)),
      files(std::move(other.files)),
      games(other.games) {}

RestorePlan& RestorePlan::operator=(RestorePlan&& other) noexcept {
    // Without this test a self-assignment would close the handle and then take the closed handle
    // back as its own.
    if (this == &other) return *this;
    if (backup != platform::noHandle) (void)platform::closeHandle(backup);
    directory = std::move(other.directory);
    backup = std::exchange(other.backup, platform::noHandle);
    files = std::move(other.files);
    games = other.games;
    return *this;
}

RestorePlan::~RestorePlan() {
    if (backup != platform::noHandle) (void)platform::closeHandle(backup);
}

namespace {

// The order of the renames: the games, the record files, the mark.
int rank(const std::string& name) {
    // Rank 0 also serves checkRestore as the test for a game when it counts them. Rank 2 is
    // whatever is left, which is the mark alone once checkKeptFile has passed the names.
    if (isGameDataName(name)) return 0;
    if (isGameRecordName(name)) return 1;
    return 2;
}

[[noreturn]] void refuseBackup(const std::string& line) {
    refuseRun(line, backupNotRestorableExit);
}

// The manifest read through the backup's own handle, within its bound.
std::optional<BackupManifest> readWholeManifest(const RestorePlan& plan) {
    platform::FoundFile file;
    platform::SystemError failure = platform::openKept(plan.backup, manifestName, file);
    // Two cases share ENOENT. With a manifest still in the making the backup was begun but not
    // finished, and nullopt lets the caller call it incomplete; with neither name there, the
    // directory is refused as no backup.
    if (failure.error == ENOENT) {
        bool inMaking = false;
        stopOnFailure(platform::backupHolds(plan.backup, manifestInMakingName, inMaking));
        if (!inMaking) refuseBackup(stderrLine::restoreNoBackup(plan.directory, manifestName));
        return std::nullopt;
    }
    if (failure.refusal == platform::Refusal::notRegular) return std::nullopt;
    stopOnFailure(failure);
    std::string text;
    char block[4096];
    for (;;) {
        std::size_t got = 0;
        stopOnFailure(
            platform::readAt(file.file, manifestName, block, sizeof block, text.size(), got));
        // The bound is tested before the append, so the text grows past it by one block at most.
        // Were the bound 10000, a longer file would be taken as 4096, 8192 and 12288 bytes, the
        // fourth read would end the loop, and 12288 would give nullopt below. The text's length is
        // also the offset of the next read.
        if (got == 0 || text.size() > manifestBound) break;
        text.append(block, got);
    }
    if (text.size() > manifestBound) return std::nullopt;
    return readManifestText(text);
}

void openBackup(RestorePlan& plan) {
    bool made = false;
    bool untrusted = false;
    stopOnFailure(
        platform::openBackupDirectory(plan.directory, true, plan.backup, made, untrusted));
    // Asked before the handle, so that a directory turned down for this reason is not reported as
    // one without a backup.
    if (untrusted) refuseBackup(stderrLine::restoreUntrusted(plan.directory));
    if (plan.backup == platform::noHandle)
        refuseBackup(stderrLine::restoreNoBackup(plan.directory, manifestName));
}

// Each file the manifest lists, as it lists it.
void checkKeptFile(const RestorePlan& plan, const platform::KeptFile& kept,
                   std::set<std::string>& seen) {
    auto refuse = [&](const char* why) {
        refuseBackup(stderrLine::restoreUnusableFile(plan.directory, kept.name, why));
    };
    const bool known =
        isGameDataName(kept.name) || isGameRecordName(kept.name) || kept.name == markFileName;
    // The insert comes last, so just a known name without a slash enters `seen`, and a name listed
    // twice is refused at its second entry. After the loop in checkRestore the set holds the names
    // of the backup for checkNothingSince.
    if (!known || kept.name.find('/') != std::string::npos || !seen.insert(kept.name).second)
        refuse("is no game, record file or mark of a game directory");
    if (kept.link) refuse("is kept as a symbolic link, which a restore does not make");
    platform::FoundFile file;
    platform::SystemError failure = platform::openKept(plan.backup, kept.name, file);
    // These two failures get a line about the backup; left to stopOnFailure, they would end the
    // run with a general failure number.
    if (failure.error == ENOENT) refuse("is missing");
    if (failure.refusal == platform::Refusal::notRegular) refuse("is no regular file");
    stopOnFailure(failure);
    platform::KeptFile now;
    // Described through the handle just opened, so the comparison is about the file that was
    // opened, not about a second look-up of its name.
    stopOnFailure(platform::describeOpen(file.file, kept.name, now));
    if (!platform::sameKeptFile(kept, now))
        refuse(
            "is not as the manifest gives it (its bytes, owner, group, mode or attributes "
            "changed since the backup was made)");
}

// The run must be able to give every file its owner and group back.
void checkOwnership(const platform::KeptFile& kept) {
    platform::Keeping keeping;
    stopOnFailure(platform::keepingOf(kept.owner, kept.group, keeping));
    if (keeping.all()) return;
    refuseRun(
        stderrLine::ownership(kept.name, kept.owner, kept.group, keeping.owner, keeping.group),
        ownershipExit);
}

// What is under a name to restore: nothing, or a regular file this run may
// replace. Looked at without following anything.
void checkTarget(const std::string& name) {
    platform::FileStatus info;
    platform::SystemError failure = platform::lookUpAt(platform::currentDirectory, name, info);
    // A free name is fine: the restore then creates the file instead of replacing one.
    if (failure.error == ENOENT) return;
    stopOnFailure(failure);
    auto refuse = [&](const std::string& why) {
        refuseRun(stderrLine::restoreOddTarget(name, why), restoreRefusedExit);
    };
    using Kind = platform::FileStatus::Kind;
    if (info.kind == Kind::link) refuse("is a symbolic link");
    if (info.kind == Kind::directory) refuse("is a directory");
    if (!info.regular()) refuse("is not a regular file");
    bool may = false;
    stopOnFailure(platform::mayReplaceOwnFile(info.owner, may));
    if (!may) {
        refuse("belongs to " + platform::userName(info.owner) +
               " in a directory where only a file's owner may replace it");
    }
}

// A game data or record file there now that the backup does not hold.
void checkNothingSince(const RestorePlan& plan, const GameDirectory& games,
                       const std::set<std::string>& held) {
    // Goes by what `games` noted as present, without a new look-up. If the backup holds games 1
    // and 2 and the directory also has a game 3, the restore is refused, since it would leave game
    // 3 standing among older files.
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        for (bool data : {true, false}) {
            const GameFile& file = data ? games.dataFile(n) : games.recordFile(n);
            const std::string& name = data ? games.dataFileName(n) : games.recordFileName(n);
            if (!file.present || held.count(name) != 0) continue;
            refuseRun(stderrLine::restoreNotInBackup(name, plan.directory), restoreRefusedExit);
        }
    }
}

}  // namespace

RestorePlan checkRestore(const std::string& directory, const GameDirectory& games) {
    RestorePlan plan;
    plan.directory = directory;
    openBackup(plan);
    const std::optional<BackupManifest> manifest = readWholeManifest(plan);
    if (!manifest) refuseBackup(stderrLine::restoreIncomplete(directory, manifestName));
    // The names in the manifest carry no directory and are restored into the current one, so the
    // backup must have been made from that same directory.
    if (manifest->from != platform::workingDirectory())
        refuseBackup(stderrLine::restoreOtherDirectory(directory, manifest->from));
    std::set<std::string> seen;
    for (const platform::KeptFile& kept : manifest->files) checkKeptFile(plan, kept, seen);
    plan.files = manifest->files;
    // Stable, so files of one rank keep the manifest's order: mark, record, game B, game A becomes
    // game B, game A, record, mark.
    std::stable_sort(plan.files.begin(), plan.files.end(),
                     [](const auto& a, const auto& b) { return rank(a.name) < rank(b.name); });
    plan.games = static_cast<int>(std::count_if(plan.files.begin(), plan.files.end(),
                                                [](const auto& f) { return rank(f.name) == 0; }));
    // A backup with nothing but record files or a mark passes the checks of its files and is
    // turned down here.
    if (plan.games == 0) refuseBackup(stderrLine::restoreNoGame(directory));
    for (const platform::KeptFile& kept : plan.files) checkOwnership(kept);
    checkNothingSince(plan, games, seen);
    for (const platform::KeptFile& kept : plan.files) checkTarget(kept.name);
    return plan;
}

namespace {

// A staging that failed: what changed since the checks is refused as they
// would have refused it; anything else stops with its failure number and
// the file named. Either way nothing is renamed.
void stopStaging(const platform::SystemError& failure, const RestorePlan& plan,
                 const std::string& name) {
    // Both refusals are taken out before the general case, so they keep the exit codes that
    // checkRestore uses for the same faults.
    if (failure.refusal == platform::Refusal::changed) {
        refuseBackup(stderrLine::restoreUnusableFile(plan.directory, name,
                                                     "changed while it was being restored"));
    }
    if (failure.refusal == platform::Refusal::notRegular) {
        refuseRun(stderrLine::restoreOddTarget(name, "is no longer a regular file or nothing"),
                  restoreRefusedExit);
    }
    explainFailure(
        [&] { stopOnFailure(noteRefusal(failure, name)); },
        [&](const RunEnd& end) { return stderrLine::newFileFailed(name, end.exitCode); });
}

}  // namespace

int restoreBackup(const RestorePlan& plan, platform::DirectoryLocks& locks) {
    transaction::Update update{platform::handleCeiling(), locks, leftBehindTold()};
    for (const platform::KeptFile& kept : plan.files) {
        platform::FoundFile source;
        platform::SystemError failure = platform::openKept(plan.backup, kept.name, source);
        if (!failure) failure = update.stageRestored(kept.name, source, kept);
        // checkRestore opened this file before, so an ENOENT from opening it for reading means it
        // has gone since. It is recast as a change, which stopStaging refuses with the backup's
        // exit code; an ENOENT from another call keeps its own failure number.
        if (failure.error == ENOENT && failure.refusal == platform::Refusal::none &&
            failure.call == platform::Call::openRead) {
            failure.refusal = platform::Refusal::changed;
        }
        if (failure) stopStaging(failure, plan, kept.name);
    }
    // Reached when the loop has staged the complete list, as a failure there ends the run. The
    // preparation has to come before the commit, which does the renames.
    prepareStagedGames(update);
    commitStagedGames(update);
    return plan.games;
}

}  // namespace chronofix
