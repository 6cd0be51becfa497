// --backups ROOT: a backup for every run, in a directory of its own under
// ROOT named by the date it was made ("2026-12-22-060000", then ".02",
// ".03" ... for more in one second), so that the names sort as the dates;
// and the newest of them kept. Only a whole backup that Chronofix made of
// this game directory is ever removed: a directory of ROOT without that
// name, without a whole manifest, of another game directory or holding
// anything its manifest does not list is left as it is.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "store/gamedirectory.h"
#include "store/manifest.h"

namespace chronofix {

inline constexpr int defaultBackupsKept = 7;
inline constexpr int mostBackupsKept = 9999;

// The refusal of an untrusted ROOT (as for --backup DIR), before the run
// changes anything; a missing ROOT is made by keepDatedBackup.
void checkBackups(const std::string& root);

// Makes the new backup under ROOT (ROOT too, mode 0700, when missing), then
// removes whole backups of this game directory beyond the newest `keep`, the
// new one always kept. The new backup's name, ROOT's included.
std::string keepDatedBackup(const std::string& root, const GameDirectory& games, int keep,
                            bool updateFinished);

// A backup of ROOT by its dated name: whole when its manifest reads.
struct BackupSeen {
    std::string name;
    std::optional<BackupManifest> manifest;
};
// Oldest first; `missing` when ROOT is not there.
std::vector<BackupSeen> lookAtBackups(const std::string& root, bool& missing);

// `sequence` 1 for the first backup of that second, up to 99.
std::string datedBackupName(const platform::ClockReading& when, int sequence);
bool isDatedBackupName(std::string_view name);

}  // namespace chronofix
