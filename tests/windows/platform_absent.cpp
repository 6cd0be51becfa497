// What the layers above platform/ call of the Linux layer, which does not
// build for Windows, in the Windows cross-build of their tests. None of these
// does the work: each one names itself on standard error and aborts, so a test
// that reaches one fails, and only tests that never reach them can pass.
// The Windows layer replaces this file function by function.
#include <cstdio>
#include <cstdlib>

#include "platform/attributes.h"
#include "platform/cleanup.h"
#include "platform/clock.h"
#include "platform/errors.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/systemclock.h"
#include "platform/terminal.h"

namespace chronofix::platform {

namespace {

[[noreturn]] void absent(const char* function) {
    std::fprintf(stderr, "platform::%s is not available in the Windows build yet\n", function);
    std::abort();
}

}  // namespace

SystemError openExisting(const std::string&, Handle&) {
    absent("openExisting");
}
SystemError createOrTruncate(const std::string&, Handle&) {
    absent("createOrTruncate");
}
SystemError readBlock(Handle, std::uint8_t*, int, int&) {
    absent("readBlock");
}
SystemError readBlockAt(Handle, std::uint8_t*, int, std::uint64_t, const std::string&, int&) {
    absent("readBlockAt");
}
SystemError writeBlock(Handle, const std::uint8_t*, int, int&) {
    absent("writeBlock");
}
SystemError closeHandle(Handle) {
    absent("closeHandle");
}
bool isCharacterDevice(Handle) {
    absent("isCharacterDevice");
}

std::uint32_t runUser() {
    absent("runUser");
}
std::uint32_t runGroup() {
    absent("runGroup");
}
std::string userName(std::uint32_t) {
    absent("userName");
}
std::string groupName(std::uint32_t) {
    absent("groupName");
}

ClockReading readSystemClock() {
    absent("readSystemClock");
}

void keepNote(const char*) {
    absent("keepNote");
}
std::string amendedNote(const std::string&) {
    absent("amendedNote");
}
std::string takeClosingNote() {
    absent("takeClosingNote");
}
void emergencyCleanup() {
    absent("emergencyCleanup");
}

void fillStandardHandles() {
    absent("fillStandardHandles");
}
void writeStandardOutput(const char*, std::size_t) {
    absent("writeStandardOutput");
}
bool errorsFollowTheMessage() {
    absent("errorsFollowTheMessage");
}
void exitProcess(int) {
    absent("exitProcess");
}
void takeOverSignals() {
    absent("takeOverSignals");
}
void holdSignals() {
    absent("holdSignals");
}

void writeStandardError(const char*, std::size_t) {
    absent("writeStandardError");
}
void unwatchTerminalSignals() {
    absent("unwatchTerminalSignals");
}

}  // namespace chronofix::platform
