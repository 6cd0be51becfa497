// The end sequence through which every failed check, user break and normal
// end leaves the run, and the checks that lead into it.
#include "runtime/runstop.h"

#include <array>

#include "platform/cleanup.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "runtime/real6.h"
#include "runtime/stops.h"
#include "runtime/textfile.h"

namespace chronofix {

namespace {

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

// Closing standard output shows what it still holds through the console,
// which acts on a pending break there by ending the run as a user break: that
// end replaces the one under way, message and all.
RunEnd closeStandardFiles(const RunEnd& end) {
    try {
        closeFile(standardInput);
        closeFile(standardOutput);
    } catch (const RunEnd& breakEnd) {
        return breakEnd;
    }
    return end;
}

}  // namespace

[[noreturn]] void failureStop(std::uint8_t number, Place place) {
    throw RunEnd{number, true, place, {}};
}

[[noreturn]] void endRun(std::uint16_t exitCode) {
    throw RunEnd{exitCode, false, {}, {}};
}

[[noreturn]] void refuseRun(const std::string& line, std::uint16_t exitCode) {
    platform::keepNote(line.c_str());
    endRun(exitCode);
}

void stopWithPending(const TextFile& file, SourceLocation where) {
    failureStop(static_cast<std::uint8_t>(file.failure), placeOf(where));
}

void stopOnFailure(int number, SourceLocation where) {
    if (number != 0) failureStop(static_cast<std::uint8_t>(number), placeOf(where));
}

void stopOnFailure(const platform::SystemError& failure, SourceLocation where) {
    stopOnFailure(platform::failureNumberOf(failure), where);
}

void rangeCheck(std::int32_t value, std::int32_t low, std::int32_t high, SourceLocation where) {
    if (value < low || value > high) failureStop(failure::rangeError, placeOf(where));
}

int finishRun(const RunEnd& reached) {
    RunEnd end = closeStandardFiles(reached);
    // A stop at a write that standard output refused (a full disk, a file
    // that may not grow) is about standard output; its message is lost with it.
    if (end.failed && end.about.empty() && standardOutput.lostOutput) {
        end.about = "standard output: " + std::string(failureMeaning(end.exitCode));
    }
    // The end is decided: a break that lands from here on is held until the
    // process ends, with this code, and cannot cut the clean-up short (a
    // handler that found the terminal's settings already taken by it would
    // end the process before they were put back). The handlers stay: a held
    // signal never reaches one, and a crash signal's finds nothing left to
    // undo before it dies by the signal, as it would without.
    platform::holdSignals();
    platform::unwatchTerminalSignals();
    // A failure's closing note comes after the failure's own line; any other
    // end writes it with the other notes.
    const std::string closing = end.failed ? platform::takeClosingNote() : std::string();
    platform::emergencyCleanup();
    if (end.failed) {
        FailureMessage message = messageFor(static_cast<std::uint8_t>(end.exitCode), end.place);
        platform::writeStandardOutput(message.text.data(), message.length);
        // After the message, so that it starts a line of its own wherever
        // the failure left the cursor.
        std::string lines;
        if (!end.about.empty()) {
            lines.append(platform::amendedNote(stderrLine::named(end.about))).append("\n");
        }
        lines += closing;
        if (!lines.empty()) {
            // Appended, not added: g++ 12 at -O3 warns of a restrict overlap
            // in the inlined operator+ that cannot happen.
            std::string line(platform::errorsFollowTheMessage() ? "" : "\n");
            line.append(lines);
            platform::writeStandardError(line.data(), line.size());
        }
    }
    return end.exitCode & 0xFF;
}

[[noreturn]] void runToEnd(const std::function<void()>& body) {
    RunEnd end;
    try {
        body();
    } catch (const RunEnd& stop) {
        end = stop;
    }
    platform::exitProcess(finishRun(end));
}

void startRun() {
    platform::fillStandardHandles();
    openStandardFiles();
    platform::takeOverSignals();
    startWideReal();
}

}  // namespace chronofix
