// What the Windows layer does not give yet: everything a run that changes
// the game directory needs (the update, the lock, the backups, the mark's
// replacement, the terminal, the system log) and what only such a run
// reaches. None of these does the work: each one names itself on standard
// error and aborts, so a run that reached one would end at once, before
// changing anything; the driver never starts such a run on Windows
// (changesUnavailableOn). Each goes from here as the layer gives it.
#include <cstdio>
#include <cstdlib>

#include "platform/attributes.h"
#include "platform/backupfiles.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/durability.h"
#include "platform/files.h"
#include "platform/ownfile.h"
#include "platform/primitives.h"
#include "platform/systemlog.h"
#include "platform/terminal.h"
#include "platform/workers.h"

namespace chronofix::platform {

namespace {

// Gives the linker one definition for each platform function below, so that code calling them
// builds on Windows. Apart from the three defaulted destructors, every body is a single call of
// absent with the function's name, so control goes straight to the message and abort and never
// back to the caller. No state is kept and no order of calls matters. Because absent is
// [[noreturn]], a function with a result needs no return statement, and no made-up result can
// reach a caller. A working definition added to the layer must replace the one here, since two
// would clash at link time.
[[noreturn]] void absent(const char* function) {
    // The name is typed by hand at each call, so it has to follow a renaming: removeAt passes
    // "removeAt" and prints "platform::removeAt is not available in the Windows build yet".
    std::fprintf(stderr, "platform::%s is not available in the Windows build yet\n", function);
    // abort runs no destructors and no atexit handlers, so nothing the caller set up is unwound
    // after the message.
    std::abort();
}

}  // namespace

// ==== The update's primitives (primitives.h) ====================================================
SystemError createExclusiveAt(Handle, const std::string&, std::uint32_t, Handle&) {
    // A default SystemError means success, so returning one would send the caller on with a Handle
    // that was never filled in.
    absent("createExclusiveAt");
}
SystemError renameAt(Handle, const std::string&, const std::string&) {
    absent("renameAt");
}
SystemError renameIfAbsentAt(Handle, const std::string&, const std::string&) {
    absent("renameIfAbsentAt");
}
SystemError removeAt(Handle, const std::string&) {
    absent("removeAt");
}
SystemError duplicateHandle(Handle, const std::string&, Handle&) {
    absent("duplicateHandle");
}
// A quiet success would leave the buffer as the caller had it, and whatever is built from it would
// no longer be random.
SystemError randomBytes(void*, std::size_t, const std::string&) {
    absent("randomBytes");
}
SystemError setOwner(Handle, const std::string&, OwnerId, OwnerId) {
    absent("setOwner");
}
SystemError setPermissions(Handle, const std::string&, std::uint32_t) {
    absent("setPermissions");
}
NewFileDefaults newFileDefaultsOfCurrentDirectory() {
    absent("newFileDefaultsOfCurrentDirectory");
}

// ==== Files written and deleted (files.h, regular.h) ============================================
SystemError createOrTruncate(const std::string&, Handle&) {
    absent("createOrTruncate");
}
// The body runs after the members are initialised, and it never finishes, so this constructor
// never yields an object.
Freeing::Freeing(int) {
    absent("Freeing");
}
// Still needed for linking: code that holds a Freeing refers to its destructor even though the
// constructor above never returns.
Freeing::~Freeing() = default;
SystemError deleteFound(const FoundFile&, Freeing&) {
    absent("deleteFound");
}
SystemError removeLink(const std::string&) {
    absent("removeLink");
}
SystemError identityOf(Handle, FileIdentity&, std::uint32_t&) {
    absent("identityOf");
}

// ==== Attributes (attributes.h) =================================================================
SystemError copyAttributes(const FoundFile&, Handle, const std::string&, FileIdentity&,
                           std::string&, std::uint32_t&) {
    absent("copyAttributes");
}
SystemError settleAttributes(const FileAttributes&, Handle, const std::string&) {
    absent("settleAttributes");
}
// Neither true nor false would do as a placeholder, as the caller would take either for an answer
// about the file's attributes.
bool settledAtCreate(const FileAttributes&, std::uint32_t) {
    absent("settledAtCreate");
}

// ==== The lock (directory.h) ====================================================================
DirectoryLock::~DirectoryLock() = default;
SystemError DirectoryLocks::lockGameDirectory(bool&) {
    absent("DirectoryLocks::lockGameDirectory");
}
SystemError DirectoryLocks::lock(Handle, const std::string&, bool&) {
    absent("DirectoryLocks::lock");
}

// ==== The barrier and the workers (durability.h, workers.h) =====================================
SystemError startWriteback(Handle, const std::string&) {
    absent("startWriteback");
}
// Success here would tell the caller that the bytes had reached the disk, which the steps of a
// commit rely on before the first rename.
SystemError flushData(Handle, const std::string&) {
    absent("flushData");
}
SystemError flushEveryFile(const std::vector<FileToFlush>&, Workers&, std::size_t&) {
    absent("flushEveryFile");
}
SystemError flushDirectory(Handle, const std::string&) {
    absent("flushDirectory");
}
Workers::Workers(std::size_t, Start) {
    absent("Workers");
}
Workers::~Workers() = default;
std::size_t Workers::threadsFor(Handle) {
    absent("Workers::threadsFor");
}
bool Workers::mayUseThreads() const {
    absent("Workers::mayUseThreads");
}
Handle holdFile(Handle, const std::string&, int) {
    absent("holdFile");
}
// With no result to return, an empty body would compile and pass for work done; the abort prevents
// that.
void letGoLater(Handle, Workers&) {
    absent("letGoLater");
}
void letGoNow(Handle) {
    absent("letGoNow");
}

// ==== The backups (backupfiles.h) ===============================================================
SystemError openBackupDirectory(const std::string&, bool, Handle&, bool&, bool&) {
    absent("openBackupDirectory");
}
SystemError backupHolds(Handle, const std::string&, bool&) {
    absent("backupHolds");
}
SystemError keepRegular(const FoundFile&, Handle, const std::string&, KeptFile&) {
    absent("keepRegular");
}
SystemError keepCopy(const FoundFile&, Handle, const std::string&, KeptFile&) {
    absent("keepCopy");
}
SystemError keepLink(const std::string&, Handle, KeptFile&) {
    absent("keepLink");
}
SystemError startManifest(Handle, const std::string&, Handle&) {
    absent("startManifest");
}
SystemError finishManifest(Handle, Handle, const std::string&, const std::string&,
                           const std::string&) {
    absent("finishManifest");
}
SystemError readManifest(const std::string&, const std::string&, std::size_t, std::string&, bool&) {
    absent("readManifest");
}
SystemError openKept(Handle, const std::string&, FoundFile&) {
    absent("openKept");
}
SystemError describeOpen(Handle, const std::string&, KeptFile&) {
    absent("describeOpen");
}
SystemError copyBytes(Handle, Handle, std::uint64_t, const std::string&, Checksum&) {
    absent("copyBytes");
}
SystemError setModified(Handle, const std::string&, std::int64_t, std::int64_t) {
    absent("setModified");
}
// A fixed answer would make any two files count as the same, or as different, whatever they hold.
bool sameKeptFile(const KeptFile&, const KeptFile&) {
    absent("sameKeptFile");
}
LeftFile discardBackup(Handle, const std::vector<std::string>&, const std::string&, bool) {
    absent("discardBackup");
}
SystemError removeBackup(const std::string&, const std::string&, const std::vector<std::string>&) {
    absent("removeBackup");
}

// ==== The run's own files (ownfile.h) ===========================================================
SystemError replaceOwnFile(const std::string&, const std::string&,
                           const std::optional<OwnerAndGroup>&, LeftFile&) {
    absent("replaceOwnFile");
}
SystemError removeOwnFile(const std::string&) {
    absent("removeOwnFile");
}

// ==== What the clean-up undoes (cleanup.h) ======================================================
void registerTerminal(Handle, const TerminalState&, const char*, std::size_t) {
    absent("registerTerminal");
}
int registerTemporaryFile(Handle, const char*) {
    absent("registerTemporaryFile");
}
// registerTemporaryFile never returns, so there is no number from it that could be passed here.
void forgetTemporaryFile(int) {
    absent("forgetTemporaryFile");
}
void registerBackup(Handle, const char*, bool) {
    absent("registerBackup");
}
bool registerBackupName(const char*) {
    absent("registerBackupName");
}
void forgetBackup() {
    absent("forgetBackup");
}

// ==== The terminal (terminal.h) =================================================================
SystemError openTerminal(Handle&) {
    absent("openTerminal");
}
// Zero columns and rows are a valid answer, a terminal that reports no size, so they cannot stand
// for a missing function.
SystemError terminalSize(Handle, int&, int&) {
    absent("terminalSize");
}
SystemError terminalSettings(Handle, TerminalState&) {
    absent("terminalSettings");
}
SystemError applyTerminalSettings(Handle, const TerminalState&) {
    absent("applyTerminalSettings");
}
// A default TerminalState is 128 zero bytes, which applyTerminalSettings could not tell from real
// settings.
TerminalState rawSettings(const TerminalState&) {
    absent("rawSettings");
}
// Success with nothing appended means that no input came in time, so a caller that waits again
// would loop without end.
SystemError readTerminal(Handle, std::string&, int) {
    absent("readTerminal");
}
SystemError writeTerminal(Handle, const char*, std::size_t, std::size_t&, bool&) {
    absent("writeTerminal");
}
void watchTerminalSignals(Handle, const TerminalState&, const TerminalState&) {
    absent("watchTerminalSignals");
}
// Default notes have both flags false, which reads as nothing having happened since the last call.
TerminalNotes takeTerminalNotes() {
    absent("takeTerminalNotes");
}

// ==== The system log (systemlog.h) ==============================================================
void logToSystem(LogLevel, const std::string&) {
    // Logging a line ends the process here, so code that a read-only run reaches must not call
    // this.
    absent("logToSystem");
}
void keepLineForSignals(const std::string&) {
    absent("keepLineForSignals");
}
void dropLineForSignals() {
    absent("dropLineForSignals");
}
void sendLineForSignals(int) {
    absent("sendLineForSignals");
}
// Passing nullptr to go back to the usual log aborts as well, so a test cannot call this even to
// reset it.
void sendSystemLogTo(const char*) {
    absent("sendSystemLogTo");
}

}  // namespace chronofix::platform
