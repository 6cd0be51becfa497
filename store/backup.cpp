#include "store/backup.h"

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "platform/backupfiles.h"
#include "platform/cleanup.h"
#include "platform/clock.h"
#include "platform/directory.h"
#include "platform/names.h"
#include "platform/regular.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"
#include "store/manifest.h"
#include "store/mark.h"
#include "store/refusals.h"

namespace chronofix {
namespace {

// A file to keep: a regular file found (a game through its links, as the
// update replaces it) or a record file that is a link (deleted as one).
struct ToKeep {
    std::string name;
    const platform::FoundFile* found = nullptr;
    bool link = false;
};

// A game reached through a link into another directory is found again by its
// name (the scan let go of that directory, platform/regular.h).
platform::SystemError keepGame(const ToKeep& file, platform::Handle backup,
                               platform::KeptFile& kept) {
    if (!file.found->base.empty()) {
        return platform::keepRegular(*file.found, backup, file.name, kept);
    }
    platform::FoundFile again;
    if (platform::SystemError failure = platform::findRegular(file.name, again)) return failure;
    return platform::keepRegular(again, backup, file.name, kept);
}

// As the scan at the start found them.
std::vector<ToKeep> filesToKeep(const GameDirectory& games) {
    std::vector<ToKeep> files;
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        const GameFile& record = games.recordFile(n);
        if (record.present) files.push_back({games.recordFileName(n), &record.found, record.link});
        const GameFile& data = games.dataFile(n);
        if (data.present) files.push_back({games.dataFileName(n), &data.found, false});
    }
    return files;
}

[[noreturn]] void refuseTaken(const std::string& line, platform::Handle backup) {
    (void)platform::closeHandle(backup);
    refuseRun(line, backupTakenExit);
}

// What this run kept goes again, so that a run after the mend finds DIR as
// it was.
[[noreturn]] void failKeeping(int number, platform::Handle backup, const std::string& directory,
                              bool made, const std::vector<std::string>& kept,
                              bool updateFinished = false) {
    tellLeft(platform::discardBackup(backup, kept, directory, made));
    platform::keepNote(stderrLine::backupFailed(directory, updateFinished).c_str());
    stopOnFailure(number);
    endRun(static_cast<std::uint16_t>(number));
}

// A backup there already, whole or cut short, is never written into.
void refuseAnyBackup(platform::Handle backup, const std::string& directory, bool made) {
    for (const char* manifest : {manifestName, manifestInMakingName}) {
        bool holds = false;
        platform::SystemError failure = platform::backupHolds(backup, manifest, holds);
        if (failure) failKeeping(platform::failureNumberOf(failure), backup, directory, made, {});
        if (!holds) continue;
        refuseTaken(manifest == manifestName
                        ? stderrLine::backupWhole(directory, manifestName)
                        : stderrLine::backupIncomplete(directory, manifestName),
                    backup);
    }
}

// Opens the backup directory and refuses one that holds a name to keep or
// that is not to be trusted; noHandle when it is missing and only looked at.
platform::Handle openChecked(const std::string& directory, bool lookOnly, bool& made,
                             const std::vector<ToKeep>& files) {
    platform::Handle backup = platform::noHandle;
    bool untrusted = false;
    platform::SystemError failure =
        platform::openBackupDirectory(directory, lookOnly, backup, made, untrusted);
    if (failure) failKeeping(platform::failureNumberOf(failure), backup, directory, made, {});
    if (untrusted) {
        if (backup != platform::noHandle) (void)platform::closeHandle(backup);
        refuseRun(stderrLine::backupUntrusted(directory), backupTakenExit);
    }
    if (backup == platform::noHandle) return backup;
    refuseAnyBackup(backup, directory, made);
    std::vector<std::string> names{markFileName};
    for (const ToKeep& file : files) names.push_back(file.name);
    for (const std::string& name : names) {
        bool holds = false;
        failure = platform::backupHolds(backup, name, holds);
        if (failure) failKeeping(platform::failureNumberOf(failure), backup, directory, made, {});
        if (holds) refuseTaken(stderrLine::backupTaken(directory, name), backup);
    }
    return backup;
}

// The mark is kept like a record file: a regular file as one (a copy even
// beside the games: a second name would stop the next shift from replacing
// it), a link as a link; none, or anything else under its name, is not kept
// (`description` keeps no name then).
platform::SystemError keepMark(platform::Handle backup, platform::KeptFile& description) {
    platform::FoundFile found;
    bool isLink = false;
    platform::SystemError failure = platform::findRecordFile(markFileName, found, isLink);
    if (failure.error == ENOENT || failure.refusal == platform::Refusal::notRegular) return {};
    if (failure) return failure;
    if (isLink) return platform::keepLink(markFileName, backup, description);
    return platform::keepCopy(found, backup, markFileName, description);
}

// The backup as it is made: the manifest in the making first, then each file
// registered for a break before it is made, then the manifest written. Any
// failure on the way removes what it made.
class BackupInMaking {
  public:
    BackupInMaking(const std::string& path, platform::Handle backup, bool made, bool updateFinished)
        : path_(path), backup_(backup), made_(made), updateFinished_(updateFinished) {
        platform::registerBackup(backup, path.c_str(), made);
        registerName(manifestInMakingName);
        failOn(platform::startManifest(backup, manifestInMakingName, manifest_));
        kept_.push_back(manifestInMakingName);
    }

    // `keeper` keeps the file; one that keeps nothing leaves the name empty.
    template <typename Keeper>
    void keep(const std::string& name, BackupManifest& listed, const Keeper& keeper) {
        registerName(name);
        platform::KeptFile description;
        const platform::SystemError failure = keeper(description);
        // Made, even when it failed after: it goes with the backup.
        if (!description.name.empty()) kept_.push_back(name);
        failOn(failure);
        if (description.name.empty()) return;
        listed.files.push_back(description);
    }

    // A break or a failure from the manifest's rename on removes the whole
    // one first; the manifest's handle is closed by its finish either way.
    void finish(const BackupManifest& listed) {
        registerName(manifestName);
        kept_.insert(kept_.begin(), manifestName);
        const platform::Handle manifest = std::exchange(manifest_, platform::noHandle);
        failOn(platform::finishManifest(backup_, manifest, manifestInMakingName, manifestName,
                                        manifestText(listed)));
        platform::forgetBackup();
        (void)platform::closeHandle(backup_);
    }

  private:
    void failOn(const platform::SystemError& failure) {
        if (!failure) return;
        if (manifest_ != platform::noHandle) (void)platform::closeHandle(manifest_);
        failKeeping(platform::failureNumberOf(failure), backup_, path_, made_, kept_,
                    updateFinished_);
    }

    // A name the registry has no room for is never made.
    void registerName(const std::string& name) {
        if (!platform::registerBackupName(name.c_str()))
            failOn({ENAMETOOLONG, platform::Call::create});
    }

    const std::string& path_;
    platform::Handle backup_;
    bool made_;
    bool updateFinished_;
    platform::Handle manifest_ = platform::noHandle;
    std::vector<std::string> kept_;
};

}  // namespace

void tellLeft(const platform::LeftFile& left) {
    if (!left.failure) return;
    platform::addLeftoverNote(
        stderrLine::backupLeft(left.name, platform::failureNumberOf(left.failure)).c_str());
}

std::string backupDate(const platform::ClockReading& when) {
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", when.year, when.month,
                  when.day, when.hour, when.minute, when.second);
    return text;
}

void keepBackupInto(const std::string& path, platform::Handle backup, bool made,
                    const GameDirectory& games, const std::string& when, bool updateFinished) {
    BackupInMaking making(path, backup, made, updateFinished);
    BackupManifest listed{when, platform::workingDirectory(), {}};
    for (const ToKeep& file : filesToKeep(games)) {
        making.keep(file.name, listed, [&](platform::KeptFile& description) {
            return file.link ? platform::keepLink(file.name, backup, description)
                             : keepGame(file, backup, description);
        });
    }
    making.keep(markFileName, listed,
                [&](platform::KeptFile& description) { return keepMark(backup, description); });
    making.finish(listed);
}

void checkBackup(const std::string& directory, const GameDirectory& games) {
    std::vector<ToKeep> files = filesToKeep(games);
    bool made = false;
    platform::Handle backup = openChecked(directory, true, made, files);
    if (backup != platform::noHandle) (void)platform::closeHandle(backup);
}

void keepBackup(const std::string& directory, const GameDirectory& games, bool updateFinished) {
    bool made = false;
    platform::Handle backup = openChecked(directory, false, made, filesToKeep(games));
    keepBackupInto(directory, backup, made, games, backupDate(platform::readClock()),
                   updateFinished);
}

}  // namespace chronofix
