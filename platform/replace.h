// Crash-safe replacement of files that were read, one on its own or many as
// one update.
//
// beginReplacement takes the file as openRegular found and opened it (still
// open): it checks that the user may write it (access denied when not, and
// for a file without any write permission bit whoever runs), notes its size
// and modification time, and creates a temporary file with a random name
// exclusively in the directory that holds it, with every attribute of the
// file: owner and group (as far as the user may give them), the whole mode,
// every extended attribute (the access control list among them); `handle` is
// the temporary file's. Its bytes are written by the caller, who tells each
// block to noteWritten.
//
// One file on its own: commitReplacement flushes it to disk, closes it,
// checks that the name still holds the file that was read and renames it
// over that name, in that directory, without resolving the name again.
//
// Many files as one: finishReplacement after each file's last byte, then
// prepareReplacements (the one durability barrier, which starts the
// writeback of every file and flushes each; the temporary names made
// durable, every original checked unchanged), then commitReplacements (the
// commit record, the renames in order, the directories flushed, the record
// removed). Until the first rename, every failure leaves every original as
// it was.
//
// abandonReplacement and abandonReplacements close and remove temporary
// files; a kill that can be caught and the end of the run remove every
// pending one (cleanup.h).
#pragma once

#include <cstddef>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/regular.h"
#include "platform/workers.h"

namespace chronofix::platform {

// `source` may be released once the temporary file is created.
SystemError beginReplacement(const FoundFile& source, Handle& handle);
// Bytes that went to the temporary file, for the commit record's checksum.
void noteWritten(Handle handle, const void* bytes, std::size_t count);
SystemError commitReplacement(Handle handle);
SystemError finishReplacement(Handle handle);
// `concerned` names the game a failure is about, when it is about one.
// The flushes run side by side on `workers` (durability.h flushDataOfAll).
SystemError prepareReplacements(std::string& concerned, Workers& workers);
// The caller holds the break signals back around it (process.h). A failure
// before the first rename leaves everything as it was (the
// temporary files still pending, for the end of the run to remove). A
// failure after it leaves the commit record and the temporary files not yet
// renamed for the next run to finish, and sets `leftForNextRun`.
// Each original is held across its rename and freed on `workers` (files.h
// holdFile).
SystemError commitReplacements(std::string& concerned, bool& leftForNextRun, Workers& workers);
void abandonReplacement(Handle handle);
void abandonReplacements();
// End of the run: abandons every pending replacement and flushes the
// directories of single commits once.
void settleReplacements();

// The temporary names start with this prefix and the file's own name; the
// rest is twelve random hexadecimal digits.
std::string temporaryPrefix(const std::string& base);
inline constexpr std::size_t temporaryRandomDigits = 12;
// Whether `name` is such a name, made for the file `base`.
bool isTemporaryNameFor(const std::string& name, const std::string& base);

}  // namespace chronofix::platform
