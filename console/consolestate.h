// The console's own state and its pieces, shared by the console's files and
// open to the tests, which run the console on an in-memory device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "console/screen.h"

namespace chronofix {

struct ConsoleState {
    std::uint8_t screenColumns = 80;
    std::uint8_t screenRows = 25;
    // The terminal's own colours; no colour is ever set.
    std::uint8_t textAttribute = 7;
    std::uint8_t pendingScanCode = 0;
    // The pending Ctrl-Break is the keyboard's (Keyboard::takeBreak).
    // A terminal has no retrace to wait for.
    bool retraceWait = false;
};
extern ConsoleState consoleState;

// Where the console's bytes go and its keys come from.
class ConsoleDevice {
  public:
    virtual ~ConsoleDevice() = default;
    // All bytes of one console operation, in one call.
    virtual void send(std::string_view bytes) = 0;
    // Waits at most `waitMs` milliseconds (negative: as long as it takes) and
    // appends what arrived. False when no key can ever come (hung up).
    virtual bool receive(std::string& into, int waitMs) = 0;
};

struct ConsoleSetup {
    int columns = 80;
    int rows = 25;
    bool utf8 = true;
};

// consoleStart without the terminal: the console state, the screen and the
// binding of standard input and output, on `device`.
void consoleStartOn(ConsoleDevice& device, const ConsoleSetup& setup);

// Writes bytes at the cursor under the character rules, straight to the
// screen (not through the standard output buffer), in one send.
void showOnScreen(std::string_view bytes);

const Screen& consoleScreen();

}  // namespace chronofix
