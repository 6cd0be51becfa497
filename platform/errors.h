// How every platform function reports a failure: the errno and the call that
// failed. The rest of the program turns it into a failure number, the one a
// text file keeps pending or the run ends with, here and nowhere else.
#pragma once

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The errno values every layer speaks in. Two that the run's rules name are
// POSIX's but not every C library's (MinGW-w64 has neither); there they get
// numbers of their own, past the library's.
#ifndef ESTALE
#define ESTALE 141
#endif
#ifndef EDQUOT
#define EDQUOT 142
#endif

namespace chronofix::platform {

// Every kind of call the platform layer makes, listed once (here, since a
// failure names its call; the seam counts and fails calls by it): the enum
// Call and the name of each (the fault settings of the test build use the
// names, the tests print them) both come from this list, so neither can miss
// one.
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
    X(link)             /* a second name for a file (a backup on the same file system) */          \
    X(probe)            /* open a game file only to ask who else holds it open */                  \
    X(lease)            /* take or give back a write lease (is the file open elsewhere?) */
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

// Why the platform itself refused a file, where the errno alone would not
// tell (the errno still gives the failure number).
enum class Refusal : std::uint8_t {
    none,
    notRegular,     // a directory, device, pipe or socket under the name (EISDIR)
    untrustedLink,  // a run as root met a symbolic link it does not follow (EACCES)
    replaced,       // the name no longer holds the file that was read (ESTALE)
    changed,        // the file that was read has been written since (ESTALE)
};

struct [[nodiscard]] SystemError {
    int error = 0;            // the errno; 0 when nothing failed
    Call call = Call::count;  // the call that failed
    // ENOENT on a name whose directory is missing too (see failedOnName).
    bool directoryMissing = false;
    Refusal refusal = Refusal::none;
    explicit operator bool() const { return error != 0; }
};

// 0 for no failure. `call` tells a write from the other calls: ENOSPC and
// EDQUOT on a write are a full disk (101), and an I/O error is told apart by
// direction.
int failureNumberOf(const SystemError& failure);

// Completes the failure of a call about an existing file by name (open,
// access, unlink): there ENOENT means that the file is missing or that the
// directory that should hold it is, and a status call of the directory,
// made at once while the names are as they were, tells which.
SystemError failedOnName(SystemError failure, const std::string& name);

// A file a clean-up could not remove, with why (no failure: none was left).
struct LeftFile {
    std::string name;
    SystemError failure;
};

}  // namespace chronofix::platform
