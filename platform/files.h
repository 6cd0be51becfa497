// Disk file services: the only code that opens, reads, writes, closes and
// deletes files. Every function reports the errno and the call of a failure
// (failureNumberOf in errors.h gives its failure number); a system whose own
// errors are not errno values gives the errno of the same condition.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/errors.h"

namespace chronofix::platform {

// An open file, directory or terminal as the system's layer numbers it: on
// POSIX the file descriptor; on Windows a kernel handle's value, which is
// always 32 bits wide and never 0, 1 or 2, so those three stand for the
// standard handles. Nothing above platform/ does arithmetic on one.
using Handle = int;
constexpr Handle standardInputHandle = 0;
constexpr Handle standardOutputHandle = 1;
constexpr Handle standardErrorHandle = 2;
constexpr Handle noHandle = -1;

// A user or a group that owns a file, as the system numbers them (on POSIX
// the user and group ids; 0 is the superuser).
using OwnerId = std::uint32_t;

// Read only, a regular file only (regular.h tells why it is refused).
SystemError openExisting(const std::string& name, Handle& handle);
SystemError createOrTruncate(const std::string& name, Handle& handle);  // write only, 0666 & ~umask
// Reads up to `size` bytes; `got` is 0 at the end of the data.
SystemError readBlock(Handle handle, std::uint8_t* buffer, int size, int& got);
// The same from `offset` of the file `name` (for the seam), whatever the
// handle's own position.
SystemError readBlockAt(Handle handle, std::uint8_t* buffer, int size, std::uint64_t offset,
                        const std::string& name, int& got);
// Writes `count` bytes in one call; `written` tells how many went out (a short
// write is no failure here: the caller decides what it means).
SystemError writeBlock(Handle handle, const std::uint8_t* buffer, int count, int& written);
// Writes all `length` bytes to `handle` in as many calls as it takes, each a
// Call::write about `path` (nullptr for a handle). A short-write fault halves
// one call but still writes a byte, so the writing goes on. Stops at the
// first failure; a write that takes nothing fails as EIO.
SystemError writeAll(Handle handle, const char* bytes, std::size_t length, const char* path);
SystemError closeHandle(Handle handle);

class Workers;
struct FoundFile;
// The freeing of the files that deletes let go of, made beside the run while
// it waits on the disk (workers.h); every one of them is done by the end of
// its life.
class Freeing {
  public:
    // `ceiling` as the run read it once (handleCeiling()).
    explicit Freeing(int ceiling);
    Freeing(const Freeing&) = delete;
    Freeing& operator=(const Freeing&) = delete;
    ~Freeing();

  private:
    friend SystemError deleteFound(const FoundFile& found, Freeing& freeing);
    std::unique_ptr<Workers> workers_;
    int ceiling_;
};
// Deletes the file found (regular.h), by its directory and base, unless it is
// read-only; the file held across its unlink and freed on `freeing`.
SystemError deleteFound(const FoundFile& found, Freeing& freeing);

// Half of the handles the process may open (on POSIX, RLIMIT_NOFILE): what a pile of
// handles kept for later may reach, so that the run's own opens always find
// one. Handles are numbered from the lowest free one up, so a handle's number
// tells how many are open below it. A system call each time: a run reads it
// once and hands the figure to what holds handles.
int handleCeiling();

// Access denied for a file with no write permission bit at all: read-only
// whoever runs the program, root included.
SystemError refuseReadOnlyMode(std::uint32_t mode);
// Why a file found may not be rewritten or deleted: this run may not write it
// (as the look-up asked, regular.h askAccess), or its mode is read-only.
SystemError refuseWriting(const FoundFile& found);
bool isCharacterDevice(Handle handle);

}  // namespace chronofix::platform
