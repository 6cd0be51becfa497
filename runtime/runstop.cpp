// The end sequence through which every failed check, user break and normal
// end leaves the run, and the checks that lead into it.
#include "runtime/runstop.h"

#include <array>

#include "runtime/real6.h"
#include "runtime/textfile.h"
#include "platform/cleanup.h"
#include "platform/process.h"
#include "platform/replace.h"

namespace chronofix {

namespace {

constexpr std::uint8_t rangeFailure = 201;

// How often the end sequence has been entered. Closing standard output runs
// the console's transfer, which acts on a pending break by calling endRun(255)
// from inside the first entry: that second entry is the user break.
int entries = 0;

// "Runtime error NNN at SSSS:OOOO." CR LF
struct FailureMessage {
    std::array<char, 40> text{};  // the message has 33 characters
    std::size_t length = 0;
    void add(const char* s) {
        while (*s != '\0') text[length++] = *s++;
    }
    void addHex(std::uint16_t v) {
        constexpr char digits[] = "0123456789ABCDEF";
        for (int shift = 12; shift >= 0; shift -= 4) text[length++] = digits[(v >> shift) & 0xF];
    }
};

FailureMessage messageFor(std::uint8_t number, Place place) {
    FailureMessage m;
    m.add("Runtime error ");
    m.text[m.length++] = static_cast<char>('0' + number / 100);
    m.text[m.length++] = static_cast<char>('0' + number / 10 % 10);
    m.text[m.length++] = static_cast<char>('0' + number % 10);
    m.add(" at ");
    m.addHex(place.segment);
    m.add(":");
    m.addHex(place.offset);
    m.add(".\r\n");
    return m;
}

// Gives back what the run took over, writes the message if there is one, and
// ends the process.
[[noreturn]] void leave(std::uint16_t exitCode, const FailureMessage* message) {
    platform::settleReplacements();
    platform::emergencyCleanup();
    platform::giveBackSignals();
    if (message != nullptr) platform::writeStandardOutput(message->text.data(), message->length);
    platform::exitProcess(exitCode);
}

// One entry into the end sequence. In a run the process ends inside it; only
// a test's exit hook leaves it, by an exception (platform::setExitHook), and
// the entry then no longer counts, so the next stop is a first entry again.
struct Entry {
    Entry() { ++entries; }
    ~Entry() { --entries; }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
};

[[noreturn]] void endSequence(std::uint16_t exitCode, const FailureMessage* message) {
    Entry entry;
    if (entries > 2) {  // a stop inside the end itself: leave with the terminal put back
        platform::emergencyCleanup();
        platform::exitProcess(exitCode);
    }
    if (entries == 1) {
        closeFile(standardInput);
        closeFile(standardOutput);
    }
    leave(exitCode, message);
}

}  // namespace

[[noreturn]] void failureStop(std::uint8_t number, Place place) {
    FailureMessage message = messageFor(number, place);
    endSequence(number, &message);
}

[[noreturn]] void endRun(std::uint16_t exitCode) {
    endSequence(exitCode, nullptr);
}

void ioCheck(SourceLocation where) {
    if (ioFailure != 0) failureStop(static_cast<std::uint8_t>(ioFailure), placeOf(where));
}

void rangeCheck(std::int32_t value, std::int32_t low, std::int32_t high, SourceLocation where) {
    if (value < low || value > high) failureStop(rangeFailure, placeOf(where));
}

void startRun() {
    platform::fillStandardHandles();
    openStandardFiles();
    platform::takeOverSignals();
    startWideReal();
}

}  // namespace chronofix
