// The process on Windows: its standard handles, its end, the console's
// break events in place of signals, the note-writing end of the clean-up,
// and the run's user as far as the layer knows it.
#include <atomic>
#include <string>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/keptnotes.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "platform/windows/native.h"

namespace chronofix::platform {

namespace {

void writeHandle(DWORD which, const char* bytes, std::size_t length) {
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
    while (length > 0) {
        DWORD wrote = 0;
        const DWORD asked = length > (1u << 30) ? 1u << 30 : static_cast<DWORD>(length);
        if (!::WriteFile(handle, bytes, asked, &wrote, nullptr) || wrote == 0) return;
        bytes += wrote;
        length -= wrote;
    }
}

// The console's break events (Ctrl-C, Ctrl-Break, the window closed, a
// log-off, a shutdown) end the run as the break signals do on Linux: the
// clean-up, then exit code 255 (or the code breaksEndTheRunWith set). While
// they are held a break is only noted. The handler runs on a thread the
// system starts, so it touches atomics only before the clean-up.
std::atomic<bool> held{false};
std::atomic<bool> pending{false};
std::atomic<int> breakCode{255};

[[noreturn]] void endByBreak() {
    emergencyCleanup();
    ::ExitProcess(static_cast<UINT>(breakCode.load() & 0xFF));
}

BOOL WINAPI onConsoleEvent(DWORD) {
    if (held.load()) {
        pending.store(true);
        return TRUE;
    }
    endByBreak();
}

}  // namespace

const char* changesUnavailableOn() {
    return "Windows";
}

// Kernel handles are never 0, 1 or 2, so no file is ever opened on a
// standard Handle: nothing to fill.
void fillStandardHandles() {}

void writeStandardOutput(const char* bytes, std::size_t length) {
    writeHandle(STD_OUTPUT_HANDLE, bytes, length);
}

void writeStandardError(const char* bytes, std::size_t length) {
    writeHandle(STD_ERROR_HANDLE, bytes, length);
}

// Only the report runs on Windows, and it never leaves a cursor in the
// middle of a line.
bool errorsFollowTheMessage() {
    return true;
}

[[noreturn]] void exitProcess(int code) {
    ::ExitProcess(static_cast<UINT>(code & 0xFF));
}

void takeOverSignals() {
    ::SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void holdSignals() {
    held.store(true);
}

void releaseSignals() {
    held.store(false);
    if (pending.exchange(false)) endByBreak();
}

bool breakPending() {
    return pending.load();
}

void releaseSignalsDroppingBreaks() {
    pending.store(false);
    held.store(false);
}

void breaksEndTheRunWith(int code) {
    breakCode.store(code);
}

// Nothing else can be registered on Windows yet (the terminal, temporary
// files and backups come with the shift): the clean-up writes the notes.
void emergencyCleanup() {
    writeKeptNotes([](const char* bytes, std::size_t length) {
        writeHandle(STD_ERROR_HANDLE, bytes, length);
    });
}

// The terminal's signals are never watched on Windows.
void unwatchTerminalSignals() {}

// ==== Owners ====================================================================================
// Owners are SIDs here, and the layer reads none yet.
bool ownersKnown() {
    return false;
}

OwnerId runUser() {
    return runOwner;
}

OwnerId runGroup() {
    return runOwner;
}

// Every file is the run's own (native.h), so a new file keeps its owner.
SystemError keepingOf(OwnerId owner, OwnerId group, Keeping& keeping) {
    keeping.owner = owner == runOwner;
    keeping.group = group == runOwner;
    return {};
}

std::string userName(OwnerId user) {
    if (user != runOwner) return std::to_string(user);
    wchar_t name[256];
    DWORD length = sizeof name / sizeof name[0];
    if (!::GetUserNameW(name, &length)) return std::to_string(user);
    return narrowName(name);
}

std::string groupName(OwnerId group) {
    return std::to_string(group);
}

}  // namespace chronofix::platform
