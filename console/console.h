// The console: the PC text screen and keyboard behind standard input and
// output, kept as a model of cells and cursor and shown on the real terminal.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/device.h"
#include "console/keyboard.h"
#include "console/render.h"
#include "console/screen.h"
#include "runtime/textfile.h"

namespace chronofix {

class Console {
  public:
    // Takes the device over and binds standard input and output to this
    // console: from now on they read and write through it.
    void start(ConsoleDevice& device, const ConsoleSetup& setup);
    // Keeps a device for as long as the console lives: the terminal of a run,
    // which the end of the run still writes to after the code that started
    // it has unwound.
    ConsoleDevice& keep(std::unique_ptr<ConsoleDevice> device);

    // Writes bytes at the cursor under the character rules, straight to the
    // screen (not through the standard output buffer), in one send.
    void show(std::string_view bytes);
    void clearScreen();
    void clearToLineEnd();

    // A key as the PC reads it: a character, or 0 and then the scan code.
    std::uint8_t nextKey();
    // Forgets the second half of an extended key not yet read.
    void dropScanCode() { pendingScanCode_ = 0; }
    // Acts on a Ctrl-C or Ctrl-Break seen since the last check: writes ^C and
    // a line end and ends the run as a user break (255).
    void breakCheck();
    // From here on a Ctrl-C no longer ends the run (the update it would
    // have stopped is past its commit point); the key is still taken in.
    void ignoreBreaks() { breakActedOn_ = true; }

    const Screen& screen() const { return screen_; }

    // From holdOutput to releaseOutput the sends to the device go out one
    // frame at a time: a send within frameMs of the last one is held and goes
    // out with the first send after the frame, or at the release. The bytes
    // are the same, in the same order; a busy stretch that shows a line for
    // every game (the update pass) costs the terminal one write a frame, not
    // one a game, and its progress is never more than a frame behind.
    static constexpr long long frameMs = 20;
    void holdOutput();
    void releaseOutput();
    // What is held goes out once its frame is over, though no statement
    // writes: a busy stretch whose output is rare calls it as it goes, so
    // the screen is never more than a frame behind.
    void sendWhenDue();

    // The terminal no longer shows the model: another program or the shell
    // changed it (the run was stopped and continued) or it took a new size
    // (clamped to what the console can count). It is shown again whole.
    void repaint();
    void resize(int columns, int rows);

    // Standard output's transfer and flush, standard input's transfer (one
    // edited line ended by CR LF, lineeditor.cpp); each returns 0.
    int write(TextFile& file);
    int editLine(TextFile& file);

  private:
    void present();
    void send(std::string_view bytes);
    // Whether a statement's output takes in the keys that came: always, but
    // while the output is held only once a frame (a Ctrl-C is still acted on
    // within a frame, and the pass makes no poll a game).
    bool takeInDue();

    ConsoleDevice* device_ = nullptr;
    std::unique_ptr<ConsoleDevice> keptDevice_;
    bool utf8_ = true;
    bool plain_ = false;
    Screen screen_;
    Renderer renderer_;
    Keyboard keyboard_;
    std::uint8_t pendingScanCode_ = 0;
    // Set once a break has been acted on: the end of the run it starts writes
    // the rest of standard output, and a second Ctrl-C must not start another.
    bool breakActedOn_ = false;
    // The output held since the last send of a frame (holdOutput).
    bool holding_ = false;
    std::string held_;
    long long lastSentMs_ = 0;
    long long lastTakenInMs_ = 0;
};

// Holds the console's output for the life of a busy stretch (Console::
// holdOutput); whatever is held goes out at its end, also when the stretch
// ends the run.
class HeldOutput {
  public:
    explicit HeldOutput(Console& console) : console_(console) { console_.holdOutput(); }
    ~HeldOutput() { console_.releaseOutput(); }
    HeldOutput(const HeldOutput&) = delete;
    HeldOutput& operator=(const HeldOutput&) = delete;

  private:
    Console& console_;
};

// The run's one console, which standard input and output are bound to. It
// outlives the run's code: the end of the run closes standard output through
// it, after everything that started it has unwound.
Console& theConsole();

// The console on the real terminal: /dev/tty taken over for the run and given
// back exactly as it was however the run ends (start.cpp).
Console& consoleStart();

std::uint8_t upperAscii(std::uint8_t c);

}  // namespace chronofix
