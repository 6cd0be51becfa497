// What must be undone however the run ends. Everything lives in static
// storage and is undone with write, tcsetattr, unlinkat, rmdir and the signal mask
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

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/files.h"
#include "platform/keptnotes.h"
#include "platform/posix/terminalstate.h"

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

// The backup in the making. The names are filled before the count grows
// past them, so a handler reads only whole names; it takes the backup with an
// exchange, like a slot.
struct BackupInMaking {
    int directory = -1;
    char path[PATH_MAX]{};
    bool made = false;
    char names[maxBackupNames][maxBackupName + 1]{};
    std::atomic<int> count{0};
};
BackupInMaking backup;
std::atomic<bool> backupRegistered{false};

void removeBackup() {
    if (!backupRegistered.exchange(false)) return;
    const int count = backup.count.load();
    for (int i = count - 1; i >= 0; --i) ::unlinkat(backup.directory, backup.names[i], 0);
    if (backup.made) ::rmdir(backup.path);
}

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
    writeKeptNotes(
        [](const char* bytes, std::size_t length) { writeAllFromHandler(2, bytes, length); });
    if (!::sigismember(&before, SIGPIPE)) {
        const timespec noWait{};
        while (::sigtimedwait(&pipeSignal, nullptr, &noWait) < 0 && errno == EINTR) {
        }
    }
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace

void registerTerminal(Handle fd, const TerminalState& saved, const char* reset,
                      std::size_t length) {
    terminalRegistered.store(false);
    terminal.fd = fd;
    terminal.saved = settingsOf(saved);
    terminal.length = length < maxResetLength ? length : maxResetLength;
    if (terminal.length > 0) std::memcpy(terminal.reset, reset, terminal.length);
    terminalRegistered.store(true);
}

int registerTemporaryFile(Handle directory, const char* path) {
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

void registerBackup(Handle directory, const char* path, bool made) {
    backupRegistered.store(false);
    backup.directory = directory;
    const std::size_t length = std::strlen(path);
    // A path cut short could name another directory: such a one stays.
    backup.made = made && length < sizeof backup.path;
    if (backup.made) std::memcpy(backup.path, path, length + 1);
    backup.count.store(0);
    backupRegistered.store(true);
}

bool registerBackupName(const char* name) {
    const std::size_t length = std::strlen(name);
    const int at = backup.count.load();
    if (length > maxBackupName || at >= maxBackupNames) return false;
    std::memcpy(backup.names[at], name, length + 1);
    backup.count.store(at + 1);
    return true;
}

void forgetBackup() {
    backupRegistered.store(false);
}

void emergencyCleanup() {
    int savedErrno = errno;
    if (terminalRegistered.exchange(false)) {
        writeAllFromHandler(terminal.fd, terminal.reset, terminal.length);
        // A note to come starts a line of its own, not on the progress line.
        if (anyNoteKept()) writeAllFromHandler(terminal.fd, "\r\n", 2);
        ::tcsetattr(terminal.fd, TCSANOW, &terminal.saved);
    }
    for (int slot = 0; slot < maxTemporaryFiles; ++slot) {
        if (!temporaryRegistered[slot].exchange(false)) continue;
        ::unlinkat(temporaries[slot].directory, temporaries[slot].path, 0);
        slotInUse[slot].store(false);
    }
    removeBackup();
    if (anyNoteKept()) writeNote();
    errno = savedErrno;
}

}  // namespace chronofix::platform
