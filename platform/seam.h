// The fault seam of the platform layer.
//
// Every system call that the platform layer makes on behalf of the rest of the
// program first passes through here: it is counted, and a test may make it fail
// with an errno of its choice (or, for a write, write only part of its bytes)
// without the call being made. The shipped binary never installs a hook.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

namespace chronofix::platform {

enum class Call : std::uint8_t {
    openRead,     // open an existing file for reading
    create,       // create or truncate a file for writing (also the temporary file of a rewrite)
    read,         // read one block
    write,        // write one block
    close,        // close a handle
    unlink,       // delete a file by name
    access,       // may the user write this file?
    resolve,      // follow a symbolic link to the file it names
    status,       // fstat / lstat
    fsync,        // flush a file to the disk
    rename,       // move the temporary file over the original
    syncDirectory,  // flush the directory after renames
    clock,        // read the date and time of day
    changeDirectory,  // make a directory the working directory (-C)
    count
};

const char* callName(Call call);

// What a hook tells the seam to do with one call.
struct Fault {
    int error = 0;             // non-zero: the call fails with this errno and is not made
    bool shortWrite = false;   // write only: write half the bytes (at least 0), report success
    static Fault none() { return {}; }
    static Fault fail(int errnoValue) { return {errnoValue, false}; }
    static Fault partialWrite() { return {0, true}; }
};

// `path` is the file name the call is about, or nullptr when it works on a handle.
using FaultHook = std::function<Fault(Call call, const char* path)>;

// Installs (or, with an empty function, removes) the hook. Tests only.
void setFaultHook(FaultHook hook);

// Asked by every wrapper before it makes its call; counts the call.
Fault beforeCall(Call call, const char* path = nullptr);

// Calls made through the seam since the last reset, by kind.
struct CallCounts {
    std::array<std::uint64_t, static_cast<std::size_t>(Call::count)> n{};
    std::uint64_t operator[](Call c) const { return n[static_cast<std::size_t>(c)]; }
};
const CallCounts& callCounts();
void resetCallCounts();

}  // namespace chronofix::platform
