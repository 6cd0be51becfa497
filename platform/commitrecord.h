// The commit record of an update: before the first of its renames, a small
// file in the game directory lists every rename still to come (the temporary
// file's name, the game file's name, and the size and checksum of the
// temporary file's bytes), so that a run killed among the renames (SIGKILL, a
// power cut) leaves what the next run needs to finish them. It is removed
// once the renames are on the disk.
//
// The record is text: a first line naming the format, one line per rename,
// and a last line with the count of renames and a checksum of every line
// before it. A record cut short or damaged has no valid last line and lists
// nothing; it can only have been left before it was on the disk, and no
// rename comes before that.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"

namespace chronofix::platform {

// A dot file that is never a game or record file name (those are VNTnn.DAT
// and VNTnn.REC).
inline constexpr const char* commitRecordName = ".chronofix-commit";

// FNV-1a, 64 bits: enough to tell a file that lost or changed bytes in a
// crash from the one that was written; no adversary is in the model.
class Checksum {
  public:
    void add(const void* bytes, std::size_t count);
    std::uint64_t value() const { return value_; }

  private:
    std::uint64_t value_ = 14695981039346656037ULL;
};

struct CommitEntry {
    std::string temporary;  // in the directory that holds the game's file
    std::string game;       // the game's name in the game directory (a link is followed)
    std::uint64_t size = 0;
    std::uint64_t checksum = 0;
    friend bool operator==(const CommitEntry&, const CommitEntry&) = default;
};

std::string commitRecordText(const std::vector<CommitEntry>& entries);
// False, with `entries` empty, for a text that is no whole record.
bool readCommitRecordText(const std::string& text, std::vector<CommitEntry>& entries);

// In the current directory (the game directory). The write creates the
// record exclusively, writes it, flushes it and the directory: once it
// returns without failure the record is on the disk. A failing write removes
// what it made.
SystemError writeCommitRecord(const std::vector<CommitEntry>& entries);
SystemError removeCommitRecord();
// `found` is false when there is no record; `text` holds its bytes.
SystemError readCommitRecord(bool& found, std::string& text);

}  // namespace chronofix::platform
