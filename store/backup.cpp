#include "store/backup.h"

#include <vector>

#include "platform/backupfiles.h"
#include "platform/cleanup.h"
#include "platform/names.h"
#include "platform/regular.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"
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
platform::SystemError keepGame(const ToKeep& file, platform::Handle backup) {
    if (!file.found->base.empty()) return platform::keepRegular(*file.found, backup, file.name);
    platform::FoundFile again;
    if (platform::SystemError failure = platform::findRegular(file.name, again)) return failure;
    return platform::keepRegular(again, backup, file.name);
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

[[noreturn]] void refuseTaken(const std::string& directory, const std::string& name) {
    refuseRun(stderrLine::backupTaken(directory, name), backupTakenExit);
}

// What this run kept goes again, so that a run after the mend finds DIR as
// it was.
[[noreturn]] void failKeeping(int number, platform::Handle backup, const std::string& directory,
                              bool made, const std::vector<std::string>& kept) {
    platform::discardBackup(backup, kept, directory, made);
    platform::keepNote(stderrLine::backupFailed(directory).c_str());
    stopOnFailure(number);
    endRun(static_cast<std::uint16_t>(number));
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
    for (const ToKeep& file : files) {
        bool holds = false;
        failure = platform::backupHolds(backup, file.name, holds);
        if (failure) {
            failKeeping(platform::failureNumberOf(failure), backup, directory, made, {});
        }
        if (holds) {
            (void)platform::closeHandle(backup);
            refuseTaken(directory, file.name);
        }
    }
    return backup;
}

}  // namespace

void checkBackup(const std::string& directory, const GameDirectory& games) {
    std::vector<ToKeep> files = filesToKeep(games);
    bool made = false;
    platform::Handle backup = openChecked(directory, true, made, files);
    if (backup != platform::noHandle) (void)platform::closeHandle(backup);
}

void keepBackup(const std::string& directory, const GameDirectory& games) {
    std::vector<ToKeep> files = filesToKeep(games);
    bool made = false;
    platform::Handle backup = openChecked(directory, false, made, files);
    platform::SystemError failure;
    std::vector<std::string> kept;
    for (const ToKeep& file : files) {
        failure = file.link ? platform::keepLink(file.name, backup) : keepGame(file, backup);
        if (failure) {
            failKeeping(platform::failureNumberOf(failure), backup, directory, made, kept);
        }
        kept.push_back(file.name);
    }
    failure = platform::syncBackup(backup);
    if (failure) failKeeping(platform::failureNumberOf(failure), backup, directory, made, kept);
    (void)platform::closeHandle(backup);
}

}  // namespace chronofix
