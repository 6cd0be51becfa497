// Disk file services over POSIX: the only code that opens, reads, writes,
// closes and deletes files. Every function reports the errno and the call of
// a failure (failureNumberOf in errors.h gives its failure number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/errors.h"
#include "platform/workers.h"

namespace chronofix::platform {

using Handle = int;
constexpr Handle standardInputHandle = 0;
constexpr Handle standardOutputHandle = 1;
constexpr Handle noHandle = -1;

// Read only, a regular file only (regular.h tells why it is refused).
SystemError openExisting(const std::string& name, Handle& handle);
SystemError createOrTruncate(const std::string& name, Handle& handle);  // write only, 0666 & ~umask
// Reads up to `size` bytes; `got` is 0 at the end of the data.
SystemError readBlock(Handle handle, std::uint8_t* buffer, int size, int& got);
// Reads blocks until the end of the data, handing each to `take`; stops at
// the first failure.
SystemError readToTheEnd(Handle handle,
                         const std::function<void(const std::uint8_t*, std::size_t)>& take);
// Writes `count` bytes in one call; `written` tells how many went out (a short
// write is no failure here: the caller decides what it means).
SystemError writeBlock(Handle handle, const std::uint8_t* buffer, int count, int& written);
SystemError closeHandle(Handle handle);
SystemError deleteByName(const std::string& name);
// The file held across its unlink (holdFile) and let go of on `workers`.
SystemError deleteByName(const std::string& name, Workers& workers);

// Half of the handles the process may open (RLIMIT_NOFILE): what a pile of
// handles kept for later may reach, so that the run's own opens always find
// one. Handles are numbered from the lowest free one up, so a handle's number
// tells how many are open below it.
int handleCeiling();

// A handle that keeps the file `base` in `directory` (a link not followed)
// in being once its last name is removed: the file system then frees it at
// the handle's close instead of in the removal. With online discard the
// freeing waits for the disk, about 0.2 ms a file here, and a close posted
// to workers lets the run go on meanwhile, several freeings side by side.
// noHandle when the file cannot be held (no handle left, say) or when the
// handle would reach handleCeiling, which only means that the removal frees
// it, as it would without.
Handle holdFile(Handle directory, const std::string& base);
// Closes a held handle on `workers` (noHandle: nothing). Held handles are
// closed directly, not through the seam: a worker's call cannot be (see
// workers.h), and the close of a handle that only holds has nothing to fail.
void letGoLater(Handle held, Workers& workers);
void letGoNow(Handle held);
// Access denied for a file with no write permission bit at all: read-only
// whoever runs the program, root included. By name (a link followed) or by mode.
SystemError refuseReadOnlyMode(const std::string& name);
SystemError refuseReadOnlyMode(std::uint32_t mode);
bool isCharacterDevice(Handle handle);

}  // namespace chronofix::platform
