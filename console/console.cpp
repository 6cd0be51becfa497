// The console: the screen model shown on the terminal, the keyboard behind
// it, and standard input and output bound to both through the console's own
// text driver.
#include "console/console.h"

#include "console/consolestate.h"
#include "console/keyboard.h"
#include "console/render.h"
#include "runtime/runstop.h"

namespace chronofix {

ConsoleState consoleState;

namespace {

constexpr std::uint16_t userBreakExit = 255;
// How long keyWaiting lets the processor rest when no key is there: the
// driver asks it over and over while it waits for an answer.
constexpr int keyWaitingRestMs = 10;

ConsoleDevice* device = nullptr;
Screen screen;
Renderer renderer;
Keyboard keyboard;
// Set once a break has been acted on: the end of the run it starts writes
// the rest of standard output, and a second Ctrl-C must not start another.
bool breakActedOn = false;

// Sends what the screen changes since the last send need, with the cursor.
void present() {
    renderer.showCursorAt(screen.cursorRow(), screen.cursorColumn());
    std::string bytes = renderer.take();
    if (!bytes.empty()) device->send(bytes);
}

int doNothing(TextFile&) {
    return 0;
}

int consoleOpen(TextFile& file) {
    if (file.mode == FileMode::reading) {
        file.driver.transfer = editLine;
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
void bindToConsole(TextFile& file) {
    file.name.clear();
    file.mode = FileMode::closed;
    file.handle = platform::noHandle;
    file.position = 0;
    file.limit = 0;
    file.driver = TextDriver{consoleOpen, nullptr, nullptr, nullptr};
}

}  // namespace

void consoleStartOn(ConsoleDevice& on, const ConsoleSetup& setup) {
    device = &on;
    consoleState = ConsoleState{};
    consoleState.screenColumns = static_cast<std::uint8_t>(setup.columns);
    consoleState.screenRows = static_cast<std::uint8_t>(setup.rows);
    breakActedOn = false;
    screen.reset(setup.columns, setup.rows, consoleState.textAttribute);
    renderer.reset(setup.columns, setup.rows, setup.utf8);
    screen.follow(&renderer);
    keyboard.reset(device, setup.utf8);
    bindToConsole(standardInput);
    bindToConsole(standardOutput);
    openForReading(standardInput);
    openForWriting(standardOutput);
}

void showOnScreen(std::string_view bytes) {
    screen.write(bytes);
    present();
}

const Screen& consoleScreen() {
    return screen;
}

void clearScreen() {
    screen.clearAll();
    present();
}

void clearToLineEnd() {
    screen.clearToLineEnd();
    present();
}

int consoleWrite(TextFile& file) {
    int count = file.position;
    file.position = 0;
    // A Ctrl-C typed while the run was busy elsewhere is noticed here.
    keyboard.takeInWaiting();
    showOnScreen(std::string_view(reinterpret_cast<const char*>(file.buffer.data()),
                                  static_cast<std::size_t>(count)));
    breakCheck();
    return 0;
}

bool keyWaiting() {
    return consoleState.pendingScanCode != 0 || keyboard.ready(keyWaitingRestMs);
}

std::uint8_t nextKey() {
    std::uint8_t result = 0;
    if (consoleState.pendingScanCode != 0) {
        result = consoleState.pendingScanCode;
        consoleState.pendingScanCode = 0;
    } else {
        KeyEntry key = keyboard.take();
        if (key.ctrlBreak) {
            result = 3;
        } else if (key.character != 0) {
            result = key.character;
        } else {
            result = 0;
            consoleState.pendingScanCode = key.scanCode;
        }
    }
    breakCheck();
    return result;
}

std::uint8_t upperAscii(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

void breakCheck() {
    if (!keyboard.takeBreak()) return;
    if (breakActedOn) return;
    breakActedOn = true;
    keyboard.discard();
    consoleState.pendingScanCode = 0;
    showOnScreen("^C\r\n");
    endRun(userBreakExit);
}

}  // namespace chronofix
