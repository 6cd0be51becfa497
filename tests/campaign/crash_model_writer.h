// A small two-phase writer of many files, for trying the crash-state explorer
// before the update pass has its own: every new file to a temporary file,
// each flushed; the temporary names made durable; a commit record listing the
// renames, flushed and made durable; the renames; the directory flushed; the
// record removed. Each step is a call through the platform's fault seam, so
// the recorder sees it as it sees the real writer's calls.
//
// Its faults are planted on purpose, one switch each, to show that the
// explorer catches them. Its recovery completes what a durable, whole record
// lists and otherwise removes every temporary file and the record.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace chronofix::crash {

// The record is a dot file that no game and no record file can be named.
inline constexpr const char* commitRecordName = ".chronofix-commit";
// "." + name + ".chronofix-model": a replacement temporary (crash_explorer.h).
std::string modelTemporaryName(const std::string& name);

struct PlantedFaults {
    // The temporary files are flushed only after the renames.
    bool renameBeforeFlush = false;
    // No commit record: a crash among the renames leaves nothing to finish them.
    bool noCommitRecord = false;
    // The record is written without the temporary names first being made
    // durable, so the record can outlive a lost temporary file.
    bool recordBeforeNamesDurable = false;
};

struct NewFile {
    std::string name;
    std::string bytes;
};

// Replaces every file of `files` in the current directory.
void writeAllOrNothing(const std::vector<NewFile>& files, const PlantedFaults& faults = {});

// The model's recovery, in `directory`.
void recoverFromRecord(const std::filesystem::path& directory);
// A planted recovery that trusts any temporary file it finds: it renames
// every one over the file it is named after, record or not.
void trustEveryTemporary(const std::filesystem::path& directory);

}  // namespace chronofix::crash
