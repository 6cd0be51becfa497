// What must be undone however the run ends. Everything lives in static
// storage and is undone with write, tcsetattr, unlinkat and the signal mask
// only, so a signal handler may call emergencyCleanup at any moment. Each piece is taken with an
// atomic exchange, so it is undone at most once even when a signal arrives
// while the end of the run is already undoing it.
//
// The note goes to standard error last, after the terminal is back in its
// own mode, so that it shows as one line whatever the console did.
//
// These calls bypass the fault seam on purpose: the seam's hook is not safe to
// call from a signal handler. For the same reason the terminal's reset string
// has its own write loop here rather than the platform's writeAll, which asks
// the seam on every call and reports through errno.
#include "platform/cleanup.h"
#include "platform/files.h"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>

namespace chronofix::platform {

namespace {

constexpr std::size_t maxResetLength = 255;

struct TerminalToRestore {
    int fd = -1;
    termios saved{};
    char reset[maxResetLength]{};
    std::size_t length = 0;
};

TerminalToRestore terminal;
std::atomic<bool> terminalRegistered{false};

// One slot per temporary file, claimed with an atomic exchange so that the
// update pass and a handler never share one. The paths are written before
// the slot is marked registered and read only after it is taken, so a
// handler never sees half a name. A slot holds a name as the directory
// takes it (at most NAME_MAX bytes), not a whole path: 255 slots of PATH_MAX
// bytes each touched a page of their own, a page fault for every game and a
// megabyte of memory.
struct TemporaryFile {
    int directory = AT_FDCWD;
    char path[maxTemporaryName + 1]{};
};
static_assert(maxTemporaryName == NAME_MAX, "a slot takes any name a directory takes");
TemporaryFile temporaries[maxTemporaryFiles];
std::atomic<bool> slotInUse[maxTemporaryFiles]{};
std::atomic<bool> temporaryRegistered[maxTemporaryFiles]{};

constexpr std::size_t maxNoteLength = 512;
char opening[maxNoteLength]{};
std::size_t openingLength = 0;
std::atomic<bool> openingKept{false};
char leading[maxNoteLength]{};
std::size_t leadingLength = 0;
std::atomic<bool> leadingKept{false};
char note[maxNoteLength]{};
std::size_t noteLength = 0;
std::atomic<bool> noteKept{false};

static_assert(std::atomic<bool>::is_always_lock_free, "taken from signal handlers");

// Async-signal-safe: write only, no seam; errno is put back by the caller.
void writeAllFromHandler(int fd, const char* bytes, std::size_t length) {
    while (length > 0) {
        ssize_t n = ::write(fd, bytes, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nothing more can be done for the terminal
        bytes += n;
        length -= static_cast<std::size_t>(n);
    }
}

// A standard error whose reader has gone must not turn the end into a death
// by SIGPIPE: the signal is held for the write and one it raised is taken.
void writeNote() {
    sigset_t pipeSignal;
    ::sigemptyset(&pipeSignal);
    ::sigaddset(&pipeSignal, SIGPIPE);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &pipeSignal, &before);
    if (openingKept.exchange(false)) writeAllFromHandler(2, opening, openingLength);
    if (leadingKept.exchange(false)) writeAllFromHandler(2, leading, leadingLength);
    if (noteKept.exchange(false)) writeAllFromHandler(2, note, noteLength);
    if (!::sigismember(&before, SIGPIPE)) {
        const timespec noWait{};
        while (::sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void registerTerminal(int fd, const termios& saved, const char* reset, std::size_t length) {
    terminalRegistered.store(false);
    terminal.fd = fd;
    terminal.saved = saved;
    terminal.length = length < maxResetLength ? length : maxResetLength;
    if (terminal.length > 0) std::memcpy(terminal.reset, reset, terminal.length);
    terminalRegistered.store(true);
}

int registerTemporaryFile(int directory, const char* path) {
    std::size_t length = std::strlen(path);
    // A cut path could name another file: a name that does not fit is not kept.
    if (length > maxTemporaryName) return noSlot;
    for (int slot = 0; slot < maxTemporaryFiles; ++slot) {
        // Looked at before it is claimed: a claim is an atomic exchange, and
        // an update fills the slots one after the other.
        if (slotInUse[slot].load(std::memory_order_relaxed) || slotInUse[slot].exchange(true))
            continue;
        temporaries[slot].directory = directory;
        std::memcpy(temporaries[slot].path, path, length + 1);
        temporaryRegistered[slot].store(true);
        return slot;
    }
    return noSlot;
}

void forgetTemporaryFile(int slot) {
    if (slot < 0 || slot >= maxTemporaryFiles) return;
    temporaryRegistered[slot].store(false);
    slotInUse[slot].store(false);
}

static void keepLine(std::atomic<bool>& kept, char* buffer, std::size_t& bufferLength,
                     const char* text) {
    kept.store(false);
    std::size_t length = std::strlen(text);
    if (length > maxNoteLength - 1) length = maxNoteLength - 1;
    std::memcpy(buffer, text, length);
    buffer[length] = '\n';
    bufferLength = length + 1;
    kept.store(true);
}

void keepNote(const char* text) {
    keepLine(noteKept, note, noteLength, text);
}

void keepOpeningNote(const char* text) {
    keepLine(openingKept, opening, openingLength, text);
}

void keepLeadingNote(const char* text) {
    keepLine(leadingKept, leading, leadingLength, text);
}

void dropLeadingNote() {
    leadingKept.store(false);
}

void emergencyCleanup() {
    int savedErrno = errno;
    if (terminalRegistered.exchange(false)) {
        writeAllFromHandler(terminal.fd, terminal.reset, terminal.length);
        // A note to come starts a line of its own, not on the progress line.
        if (openingKept.load() || leadingKept.load() || noteKept.load())
            writeAllFromHandler(terminal.fd, "\r\n", 2);
        ::tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
    }
    for (int slot = 0; slot < maxTemporaryFiles; ++slot) {
        if (!temporaryRegistered[slot].exchange(false)) continue;
        ::unlinkat(temporaries[slot].directory, temporaries[slot].path, 0);
        slotInUse[slot].store(false);
    }
    if (openingKept.load() || leadingKept.load() || noteKept.load()) writeNote();
    errno = savedErrno;
}

}  // namespace chronofix::platform
