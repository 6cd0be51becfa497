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

// Every kind of call the platform layer makes, listed once: the enum Call and
// the name of each (the fault settings of the test build use the names, the
// tests print them) both come from this list, so neither can miss one.
// clang-format off
#define CHRONOFIX_CALLS(X)                                                                         \
    X(openRead)         /* open an existing file for reading */                                    \
    X(create)           /* create or truncate a file for writing, a temporary file too */          \
    X(read)             /* read one block */                                                       \
    X(write)            /* write one block */                                                      \
    X(close)            /* close a handle */                                                       \
    X(unlink)           /* delete a file by name */                                                \
    X(access)           /* may the user write this file? */                                        \
    X(resolve)          /* read where a symbolic link points */                                    \
    X(status)           /* the status of an open handle (fstat, fcntl) */                          \
    X(lookup)           /* the status of a name in a directory, links not followed */              \
    X(openDirectory)    /* open a directory: the one that holds a file, the game's */              \
    X(lock)             /* take the game directory's lock */                                       \
    X(attributes)       /* copy owner, mode or extended attributes to a temporary one */           \
    X(random)           /* random bytes for a temporary name */                                    \
    X(fsync)            /* flush a file to the disk */                                             \
    X(rename)           /* move the temporary file over the original */                            \
    X(syncDirectory)    /* flush the directory after renames */                                    \
    X(clock)            /* read the date and time of day */                                        \
    X(changeDirectory)  /* make a directory the working directory (-C) */                          \
    X(listDirectory)    /* open, read one entry of, or close a directory listing */                \
    X(fdatasync)        /* flush a file's data (and what reading it back needs) */                 \
    X(syncRange)        /* start the writeback of a file's data, without waiting */                \
    X(hold)             /* a handle that keeps a file about to lose its last name */               \
    X(link)             /* a second name for a file (a backup on the same file system) */
// clang-format on

enum class Call : std::uint8_t {
#define CHRONOFIX_CALL_ENUMERATOR(name) name,
    CHRONOFIX_CALLS(CHRONOFIX_CALL_ENUMERATOR)
#undef CHRONOFIX_CALL_ENUMERATOR
        count
};

// The name of each kind of call, in the order of Call.
inline constexpr std::array<const char*, static_cast<std::size_t>(Call::count)> callNames{{
#define CHRONOFIX_CALL_NAME(name) #name,
    CHRONOFIX_CALLS(CHRONOFIX_CALL_NAME)
#undef CHRONOFIX_CALL_NAME
}};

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
