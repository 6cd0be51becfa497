// consoleStart on the real terminal: /dev/tty taken over for the run, and
// given back exactly as it was however the run ends.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>

#include "console/console.h"
#include "console/render.h"
#include "platform/cleanup.h"
#include "platform/clock.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "runtime/runstop.h"
#include "runtime/stops.h"

namespace chronofix {

namespace {

constexpr int defaultColumns = 80;
constexpr int defaultRows = 25;
constexpr int largestSize = 255;  // the console counts rows and columns in 8 bits

// No terminal is exit code 1; a terminal that is there but could not be
// opened for want of a free file handle is the failure it is (too many open
// files), as every other open of the run would report it.
[[noreturn]] void noTerminal(int error, SourceLocation where = SourceLocation::current()) {
    const std::string line = stderrLine::noTerminal(error) + "\n";
    platform::writeStandardError(line.data(), line.size());
    if (error == EMFILE || error == ENFILE) failureStop(failure::tooManyOpenFiles, placeOf(where));
    endRun(noTerminalExit);
}

// The terminal a shell buffer of an editor claims to be.
bool cannotPlaceTheCursor() {
    const char* term = std::getenv("TERM");
    return term != nullptr && std::string_view(term) == "dumb";
}

ConsoleSetup sizeOf(platform::Handle fd) {
    int columns = 0;
    int rows = 0;
    (void)platform::terminalSize(fd, columns, rows);
    ConsoleSetup setup;
    setup.columns = columns > 0 ? std::min(columns, largestSize) : defaultColumns;
    setup.rows = rows > 0 ? std::min(rows, largestSize) : defaultRows;
    // The glyphs go out as UTF-8 when the locale of the terminal says so.
    setup.utf8 = platform::localeIsUtf8();
    setup.plain = cannotPlaceTheCursor();
    return setup;
}

class TerminalDevice : public ConsoleDevice {
  public:
    explicit TerminalDevice(Console& console) : console_(console) {}
    platform::Handle fd = platform::noHandle;
    // A terminal that has stopped taking output (a frozen link, output held)
    // is waited for, unless a key comes meanwhile: it is kept for the
    // keyboard, and a Ctrl-C among such keys gives up the rest of the run's
    // output, so that the break can end the run at once. A terminal that
    // failed a write has hung up; the dialogue cannot be shown elsewhere.
    void send(std::string_view bytes) override {
        std::size_t done = 0;
        while (!gaveUp_ && done < bytes.size()) {
            std::size_t written = 0;
            bool keyWaiting = false;
            if (platform::writeTerminal(fd, bytes.data() + done, bytes.size() - done, written,
                                        keyWaiting)) {
                return;
            }
            done += written;
            if (!keyWaiting) continue;
            (void)platform::readTerminal(fd, keptKeys_, 0);
            gaveUp_ = keptKeys_.find(ctrlC) != std::string::npos;
        }
    }
    bool keptKeys() const override { return !keptKeys_.empty(); }
    long long nowMs() const override { return platform::monotonicMilliseconds(); }
    bool receive(std::string& into, int waitMs) override {
        if (!keptKeys_.empty()) {
            into += keptKeys_;
            keptKeys_.clear();
            waitMs = 0;
        }
        const bool open = !platform::readTerminal(fd, into, waitMs);
        catchUp();
        return open;
    }

  private:
    static constexpr char ctrlC = '\x03';
    Console& console_;
    std::string keptKeys_;
    bool gaveUp_ = false;

    // A signal about the terminal wakes the wait; what it noted is acted on
    // here, between two reads, where the console is between two operations.
    void catchUp() {
        platform::TerminalNotes notes = platform::takeTerminalNotes();
        if (notes.resized) {
            ConsoleSetup size = sizeOf(fd);
            console_.resize(size.columns, size.rows);
        }
        if (notes.continued) console_.repaint();
    }
};

}  // namespace

Console& consoleStart() {
    Console& console = theConsole();
    // Kept by the console, which sends to it for the whole run.
    auto& terminal =
        static_cast<TerminalDevice&>(console.keep(std::make_unique<TerminalDevice>(console)));
    if (auto failure = platform::openTerminal(terminal.fd)) noTerminal(failure.error);
    platform::TerminalState saved;
    if (auto failure = platform::terminalSettings(terminal.fd, saved)) noTerminal(failure.error);
    // Registered before the settings change, so every end from now on puts
    // them back, also a signal that arrives in between.
    const bool plain = cannotPlaceTheCursor();
    const std::string_view reset = plain ? std::string_view() : terminalResetSequence;
    platform::registerTerminal(terminal.fd, saved, reset.data(), reset.size());
    const platform::TerminalState raw = platform::rawSettings(saved);
    if (auto failure = platform::applyTerminalSettings(terminal.fd, raw)) {
        platform::emergencyCleanup();
        noTerminal(failure.error);
    }
    platform::watchTerminalSignals(terminal.fd, saved, raw);
    if (!plain) terminal.send(terminalStartSequence);
    console.start(terminal, sizeOf(terminal.fd));
    return console;
}

}  // namespace chronofix
