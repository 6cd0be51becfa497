// Disk file services over POSIX: the only code that opens, reads, writes,
// closes and deletes files. Every function returns a failure number (0 for
// success, otherwise the number of the errno table in errors.h).
#pragma once

#include <cstdint>
#include <string>

namespace chronofix::platform {

using Handle = int;
constexpr Handle standardInputHandle = 0;
constexpr Handle standardOutputHandle = 1;
constexpr Handle noHandle = -1;

int openExisting(const std::string& name, Handle& handle);        // read only
int createOrTruncate(const std::string& name, Handle& handle);    // write only, mode 0666 & ~umask
// Reads up to `size` bytes; `got` is 0 at the end of the data.
int readBlock(Handle handle, std::uint8_t* buffer, int size, int& got);
// Writes `count` bytes in one call; `written` tells how many went out (a short
// write is no failure here: the caller decides what it means).
int writeBlock(Handle handle, const std::uint8_t* buffer, int count, int& written);
int closeHandle(Handle handle);
int deleteByName(const std::string& name);
bool isCharacterDevice(Handle handle);

// Crash-safe replacement of a file. beginReplacement checks that the user may
// write the file (5 when not), resolves a symbolic link to the file it names,
// and creates a temporary file exclusively beside that file, with its
// permission bits; `handle` is the temporary file's. commitReplacement flushes
// it to disk, closes it and renames it over the file; on any failure it removes
// the temporary file and leaves the original as it was. abandonReplacement
// closes and removes it. At most one replacement is pending at a time; a kill
// by SIGTERM or SIGHUP and the end of the run both remove it (cleanup.h).
int beginReplacement(const std::string& name, Handle& handle);
int commitReplacement(Handle handle);
void abandonReplacement(Handle handle);
// End of the run: abandons a pending replacement and flushes the directory
// once when any rename happened.
void settleReplacements();

}  // namespace chronofix::platform
