// The console: the screen model shown on the terminal, the keyboard behind
// it, and standard input and output bound to both through the console's own
// text driver.
#include "console/console.h"

#include <string>

#include "runtime/runstop.h"
#include "runtime/stops.h"

namespace chronofix {

namespace {

int doNothing(TextFile&) {
    return 0;
}
// The file's context is the console it is bound to.
Console& boundConsole(const TextFile& file) {
    return *static_cast<Console*>(file.context);
}
int consoleWrite(TextFile& file) {
    return boundConsole(file).write(file);
}
int consoleRead(TextFile& file) {
    return boundConsole(file).editLine(file);
}
// A long read polls with an empty write: it takes in keys and acts on ^C.
void consolePoll(TextFile& file) {
    TextFile none;
    boundConsole(file).write(none);
}

int consoleOpen(TextFile& file) {
    if (file.mode == FileMode::reading) {
        file.driver.transfer = consoleRead;
        file.driver.flush = doNothing;
    } else {
        file.driver.transfer = consoleWrite;
        file.driver.flush = consoleWrite;
    }
    file.driver.close = doNothing;
    return 0;
}

// Installs the console's driver into a standard file, which leaves it closed
// with an empty name; the process's handle it was open on stays open.
void bindToConsole(TextFile& file, Console& console, void (*poll)(TextFile&)) {
    file.name.clear();
    file.mode = FileMode::closed;
    file.handle = platform::noHandle;
    file.position = 0;
    file.limit = 0;
    file.driver = TextDriver{consoleOpen, nullptr, nullptr, nullptr, poll};
    file.context = &console;
}

}  // namespace

Console& theConsole() {
    static Console console;
    return console;
}

void Console::start(ConsoleDevice& device, const ConsoleSetup& setup) {
    device_ = &device;
    utf8_ = setup.utf8;
    plain_ = setup.plain;
    pendingScanCode_ = 0;
    breakActedOn_ = false;
    holding_ = false;
    held_.clear();
    screen_.reset(setup.columns, setup.rows);
    renderer_.reset(setup.columns, setup.rows, setup.utf8);
    screen_.follow(&renderer_);
    keyboard_.reset(device_, setup.utf8);
    bindToConsole(standardInput, *this, consolePoll);
    bindToConsole(standardOutput, *this, nullptr);
    openForReading(standardInput);
    openForWriting(standardOutput);
}

ConsoleDevice& Console::keep(std::unique_ptr<ConsoleDevice> device) {
    keptDevice_ = std::move(device);
    return *keptDevice_;
}

// Sends what the screen changes since the last send need, with the cursor.
void Console::present() {
    renderer_.showCursorAt(screen_.cursorRow(), screen_.cursorColumn());
    std::string bytes = renderer_.take();
    if (!bytes.empty()) send(bytes);
}

void Console::send(std::string_view bytes) {
    if (!holding_) {
        device_->send(bytes);
        return;
    }
    held_.append(bytes);
    const long long now = device_->nowMs();
    if (now - lastSentMs_ < frameMs) return;
    lastSentMs_ = now;
    device_->send(held_);
    held_.clear();
}

// The first send of the stretch goes out at once.
void Console::holdOutput() {
    holding_ = true;
    lastSentMs_ = device_ != nullptr ? device_->nowMs() - frameMs : 0;
    lastTakenInMs_ = lastSentMs_;
}

void Console::sendWhenDue() {
    if (!holding_ || held_.empty()) return;
    const long long now = device_->nowMs();
    if (now - lastSentMs_ < frameMs) return;
    lastSentMs_ = now;
    device_->send(held_);
    held_.clear();
}

bool Console::takeInDue() {
    if (!holding_) return true;
    const long long now = device_->nowMs();
    if (now - lastTakenInMs_ < frameMs) return false;
    lastTakenInMs_ = now;
    return true;
}

void Console::releaseOutput() {
    holding_ = false;
    if (held_.empty()) return;
    device_->send(held_);
    held_.clear();
}

void Console::repaint() {
    if (plain_) return;
    renderer_.reset(screen_.columns(), screen_.rows(), utf8_);
    renderer_.restart();
    renderer_.clearedAll();
    for (int r = 0; r < screen_.rows(); ++r) {
        for (int c = 0; c < screen_.columns(); ++c) {
            if (screen_.glyph(r, c) != ' ') renderer_.glyphStored(r, c, screen_.glyph(r, c));
        }
    }
    present();
}

void Console::resize(int columns, int rows) {
    if (columns == screen_.columns() && rows == screen_.rows()) return;
    screen_.resize(columns, rows);
    repaint();
}

void Console::show(std::string_view bytes) {
    screen_.write(bytes);
    if (plain_) {
        std::string out = renderer_.plainBytes(bytes);
        if (!out.empty()) send(out);
        return;
    }
    present();
}

// A plain terminal keeps what it showed: nothing is cleared.
void Console::clearScreen() {
    screen_.clearAll();
    if (!plain_) present();
}

// A plain terminal cannot erase: what a longer earlier text left on the row
// is written over with blanks, and the cursor goes back over them to where
// the new text ends.
void Console::clearToLineEnd() {
    const std::string row = screen_.rowBytes(screen_.cursorRow());
    const auto from = static_cast<std::size_t>(screen_.cursorColumn());
    screen_.clearToLineEnd();
    if (!plain_) {
        present();
        return;
    }
    const std::size_t last = row.find_last_not_of(' ');
    if (last == std::string::npos || last < from) return;
    const std::size_t left = last + 1 - from;
    send(std::string(left, ' ') + std::string(left, '\b'));
}

int Console::write(TextFile& file) {
    int count = file.position;
    file.position = 0;
    // A Ctrl-C typed while the run was busy elsewhere is noticed here; in a
    // busy stretch whose output is held, once a frame, as the output goes.
    if (takeInDue()) keyboard_.takeInWaiting();
    show(std::string_view(reinterpret_cast<const char*>(file.buffer.data()),
                          static_cast<std::size_t>(count)));
    // And once more when keys came while the terminal held the output back:
    // a Ctrl-C among them ends the run now.
    if (device_->keptKeys()) keyboard_.takeInWaiting();
    breakCheck();
    return 0;
}

std::uint8_t Console::nextKey() {
    std::uint8_t result = 0;
    if (pendingScanCode_ != 0) {
        result = pendingScanCode_;
        pendingScanCode_ = 0;
    } else {
        KeyEntry key = keyboard_.take();
        if (key.ctrlBreak) {
            result = 3;
        } else if (key.character != 0) {
            result = key.character;
        } else {
            pendingScanCode_ = key.scanCode;
        }
    }
    breakCheck();
    return result;
}

void Console::breakCheck() {
    if (!keyboard_.takeBreak()) return;
    if (breakActedOn_) return;
    breakActedOn_ = true;
    keyboard_.discard();
    pendingScanCode_ = 0;
    show("^C\r\n");
    endRun(userBreakExit);
}

std::uint8_t upperAscii(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

}  // namespace chronofix
