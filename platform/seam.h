// The fault seam of the platform layer.
//
// Every system call that the platform layer makes on behalf of the rest of the
// program first passes through here: it is counted, and a test may make it fail
// with an errno of its choice (or, for a write, write only part of its bytes)
// without the call being made. The shipped binary never installs a hook.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

namespace chronofix::platform {

enum class Call : std::uint8_t {
    openRead,       // open an existing file for reading
    create,         // create or truncate a file for writing (also the temporary file of a rewrite)
    read,           // read one block
    write,          // write one block
    close,          // close a handle
    unlink,         // delete a file by name
    access,         // may the user write this file?
    resolve,        // read where a symbolic link points
    status,         // the status of an open handle (fstat, fcntl)
    lookup,         // the status of a name in a directory, its links not followed
    openDirectory,  // open a directory: the one that holds a file, the game directory
    lock,           // take the game directory's lock
    attributes,     // copy owner, mode or extended attributes to a temporary file
    random,         // random bytes for a temporary name
    fsync,          // flush a file to the disk
    rename,         // move the temporary file over the original
    syncDirectory,  // flush the directory after renames
    clock,          // read the date and time of day
    changeDirectory,  // make a directory the working directory (-C)
    listDirectory,    // open, read one entry of, or close a directory listing
    fdatasync,        // flush a file's data (and what reading it back needs) to the disk
    syncRange,        // start the writeback of a file's data, without waiting for it
    hold,             // a handle that keeps a file about to lose its last name (files.h holdFile)
    link,             // a second name for a file (a backup of it on the same file system)
    count
};

// The name of each kind of call, in the order of Call: the names the fault
// settings of the test build use, and the ones the tests print.
struct CallNaming {
    Call call;
    const char* name;
};
inline constexpr std::array<CallNaming, static_cast<std::size_t>(Call::count)> callNames{{
    {Call::openRead, "openRead"},
    {Call::create, "create"},
    {Call::read, "read"},
    {Call::write, "write"},
    {Call::close, "close"},
    {Call::unlink, "unlink"},
    {Call::access, "access"},
    {Call::resolve, "resolve"},
    {Call::status, "status"},
    {Call::lookup, "lookup"},
    {Call::openDirectory, "openDirectory"},
    {Call::lock, "lock"},
    {Call::attributes, "attributes"},
    {Call::random, "random"},
    {Call::fsync, "fsync"},
    {Call::rename, "rename"},
    {Call::syncDirectory, "syncDirectory"},
    {Call::clock, "clock"},
    {Call::changeDirectory, "changeDirectory"},
    {Call::listDirectory, "listDirectory"},
    {Call::fdatasync, "fdatasync"},
    {Call::syncRange, "syncRange"},
    {Call::hold, "hold"},
    {Call::link, "link"},
}};

// callName indexes the table by the call, so each entry must stand at its own place.
constexpr bool callNamesInOrder() {
    for (std::size_t i = 0; i < callNames.size(); ++i) {
        if (static_cast<std::size_t>(callNames[i].call) != i) return false;
    }
    return true;
}
static_assert(callNamesInOrder(), "callNames lists the calls in the order of Call");

// "?" for Call::count.
const char* callName(Call call);
// The call of that name, if any.
std::optional<Call> callNamed(std::string_view name);

// What a hook tells the seam to do with one call.
struct Fault {
    int error = 0;            // non-zero: the call fails with this errno and is not made
    bool shortWrite = false;  // write only: write half the bytes (at least 0), report success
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
