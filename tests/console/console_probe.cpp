// A small program that drives the console on its terminal, for the pty
// tests and for looking at the console by hand (in tmux, say):
//
//   console_probe dialogue   banner-like lines, status line rewrites, a number
//                            read with readReal, then one key
//   console_probe keys       the code of every key typed, until "q"
//   console_probe fail       a line of text, then failure stop 2
//   console_probe busy       progress lines for a few seconds, then ends
//   console_probe glyphs     the bytes 1, 9, 12, 27, 127, 176 and 219, a full
//                            row and a glyph in the bottom-right cell
//   console_probe size       the columns and rows the console took at start
#include <unistd.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "runtime/numbertext.h"
#include "runtime/readvalues.h"
#include "runtime/real6.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"

using namespace chronofix;

namespace {

void say(const std::string& text) {
    writeString(standardOutput, text, 0);
    endStatement(standardOutput);
    ioCheck(standardOutput);
}

void sayLine(const std::string& text) {
    writeString(standardOutput, text, 0);
    writeLineEnd(standardOutput);
    ioCheck(standardOutput);
}

// nextKey waits for the key.
std::uint8_t waitForKey() {
    return theConsole().nextKey();
}

void statusLine(double latest, int game) {
    writeChar(standardOutput, '\r', 0);
    writeString(standardOutput, "Latest event daynum ", 0);
    writeReal(standardOutput, latest, 5, 4);
    writeString(standardOutput, " game", 0);
    writeInteger(standardOutput, game, 4);
    endStatement(standardOutput);
    ioCheck(standardOutput);
    theConsole().clearToLineEnd();
}

void dialogue() {
    sayLine("");
    sayLine("Vantorra keeps track of dates using \"daynum\", which is the number of days");
    sayLine("Analyzing games...");
    sayLine("");
    statusLine(99999.0, 0);
    statusLine(2400.25, 3);
    statusLine(2401.5, 12);
    sayLine("");
    say("How many days shall I add to every game? ");
    WideReal days = readReal(standardInput);
    skipLine(standardInput);
    ioCheck(standardInput);
    writeString(standardOutput, "Add ", 0);
    writeReal(standardOutput, days, 5, 4);
    writeString(standardOutput, " days? ", 0);
    endStatement(standardOutput);
    ioCheck(standardOutput);
    std::uint8_t key = waitForKey();
    writeLineEnd(standardOutput);
    writeString(standardOutput, "key ", 0);
    writeInteger(standardOutput, key, 0);
    if (key == 0) {
        writeString(standardOutput, " ", 0);
        writeInteger(standardOutput, theConsole().nextKey(), 0);
    }
    writeLineEnd(standardOutput);
    ioCheck(standardOutput);
}

void keys() {
    sayLine("Ready");
    for (;;) {
        std::uint8_t key = theConsole().nextKey();
        writeInteger(standardOutput, key, 0);
        writeString(standardOutput, " ", 0);
        endStatement(standardOutput);
        ioCheck(standardOutput);
        if (key == 'q') return;
    }
}

void busy() {
    sayLine("Working");
    for (int game = 1; game <= 255; ++game) {
        say("\rUpdating game #" + std::to_string(game));
        ::usleep(20000);
    }
    sayLine("");
}

void glyphs() {
    const std::string pictures = "\x01\x09\x0c\x1b\x7f\xb0\xdb";
    int columns = theConsole().screen().columns();
    int rows = theConsole().screen().rows();
    say(pictures);
    sayLine("");
    say(std::string(static_cast<std::size_t>(columns), '='));  // wraps by itself
    sayLine("");                                               // so this leaves a row empty
    for (int row = 3; row < rows - 1; ++row) sayLine("");
    say(std::string(static_cast<std::size_t>(columns - 1), '-') + "#");  // scrolls at once
    say(pictures);
}

void probe(const std::string& mode) {
    startRun();
    consoleStart().clearScreen();
    if (mode == "dialogue") dialogue();
    if (mode == "keys") keys();
    if (mode == "busy") busy();
    if (mode == "glyphs") glyphs();
    if (mode == "size") {
        sayLine(std::to_string(theConsole().screen().columns()) + " by " +
                std::to_string(theConsole().screen().rows()));
    }
    if (mode == "fail") {
        say("Working");
        failureStop(2, Place{0x12, 0x34});
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string mode = argc > 1 ? argv[1] : "dialogue";
    runToEnd([&mode] { probe(mode); });
}
