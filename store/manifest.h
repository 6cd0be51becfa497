// The manifest of a backup: the one file that says a backup is whole, written
// last, and all a restore needs to check every kept file by (its name, size,
// checksum, owner, group, mode, time and extended attributes, or a link's
// target). A directory
// without it, or with one that does not read whole, is no backup.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/backupfiles.h"

namespace chronofix {

// The names it has in a backup: whole, and while it is being made.
inline constexpr const char* manifestName = ".chronofix-backup";
inline constexpr const char* manifestInMakingName = ".chronofix-backup.new";
// More than any manifest of 511 files takes.
inline constexpr std::size_t manifestBound = 1 << 20;

struct BackupManifest {
    std::string made;  // "YYYY-MM-DD hh:mm:ss", the clock at the start of the backup
    std::string from;  // the game directory's absolute name
    std::vector<platform::KeptFile> files;
};

// The text: a heading line, one line a file, and a last line that counts the
// files and sums every byte before it, so that a manifest cut short or
// changed by hand does not read.
std::string manifestText(const BackupManifest& manifest);
// None for a text that is not a whole manifest.
std::optional<BackupManifest> readManifestText(std::string_view text);

}  // namespace chronofix
