// The line editor behind standard input: one typed line, echoed as it is
// typed, with the erase keys and the recall of the line typed before.
#include "console/console.h"
#include "console/controlbytes.h"

namespace chronofix {

namespace {

using namespace controlbytes;
// The buffer keeps room for the CR LF after the longest line.
constexpr int longestLine = textBufferSize - 2;

// The line so far: `n` characters, the next one goes to buffer[n]; `mark`
// bounds what Ctrl-D and Ctrl-F may bring back.
struct Line {
    Console& console;
    TextFile& file;
    int n = 0;
    int mark = 0;

    void eraseOne() {
        console.show("\b \b");
        --n;
    }
    void eraseAll() {
        std::string echo;
        for (; n > 0; --n) echo += "\b \b";
        console.show(echo);
    }
    bool canRecall() const { return n != mark && file.buffer[n] >= firstPrintable; }
    void recall(bool all) {
        std::string echo;
        do {
            echo += static_cast<char>(file.buffer[n]);
            ++n;
        } while (all && canRecall());
        console.show(echo);
    }
    void type(std::uint8_t c) {
        if (n == longestLine) return;
        file.buffer[n] = c;
        ++n;
        console.show(std::string(1, static_cast<char>(c)));
        if (n > mark) mark = n;
    }
};

}  // namespace

int Console::editLine(TextFile& file) {
    Line line{*this, file, 0, file.limit};
    for (;;) {
        dropScanCode();
        std::uint8_t c = nextKey();
        if (c == backspace || c == ctrlS) {
            if (line.n > 0) line.eraseOne();
        } else if (c == escape || c == ctrlA) {
            if (line.n > 0) line.eraseAll();
        } else if (c == ctrlD || c == ctrlF) {
            if (line.canRecall()) line.recall(c == ctrlF);
        } else if (c == carriageReturn) {
            break;
        } else if (c >= firstPrintable) {
            line.type(c);
        }
    }
    show("\r\n");
    file.buffer[line.n] = carriageReturn;
    file.buffer[line.n + 1] = lineFeed;
    file.position = 0;
    file.limit = line.n + 2;
    return 0;
}

}  // namespace chronofix
