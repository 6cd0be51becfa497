// Disk file services over POSIX: the only code that opens, reads, writes,
// closes and deletes files. Every function reports the errno and the call of
// a failure (failureNumberOf in errors.h gives its failure number).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/errors.h"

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
// Access denied for a file with no write permission bit at all: read-only
// whoever runs the program, root included. By name (a link followed) or by mode.
SystemError refuseReadOnlyMode(const std::string& name);
SystemError refuseReadOnlyMode(std::uint32_t mode);
bool isCharacterDevice(Handle handle);

}  // namespace chronofix::platform
