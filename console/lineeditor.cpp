// The line editor behind standard input: one typed line, echoed as it is
// typed, with the erase keys and the recall of the line typed before.
#include "console/console.h"
#include "console/consolestate.h"

namespace chronofix {

namespace {

constexpr std::uint8_t backspaceKey = 8;
constexpr std::uint8_t ctrlS = 19;
constexpr std::uint8_t escKey = 27;
constexpr std::uint8_t ctrlA = 1;
constexpr std::uint8_t ctrlD = 4;
constexpr std::uint8_t ctrlF = 6;
constexpr std::uint8_t enterKey = 13;
constexpr std::uint8_t firstPrintable = 32;
// The buffer keeps room for the CR LF after the longest line.
constexpr int longestLine = textBufferSize - 2;

// The line so far: `n` characters, the next one goes to buffer[n]; `mark`
// bounds what Ctrl-D and Ctrl-F may bring back.
struct Line {
    TextFile& file;
    int n = 0;
    int mark = 0;

    void eraseOne() {
        showOnScreen("\b \b");
        --n;
    }
    void eraseAll() {
        std::string echo;
        for (; n > 0; --n) echo += "\b \b";
        showOnScreen(echo);
    }
    bool canRecall() const { return n != mark && file.buffer[n] >= firstPrintable; }
    void recall(bool all) {
        std::string echo;
        do {
            echo += static_cast<char>(file.buffer[n]);
            ++n;
        } while (all && canRecall());
        showOnScreen(echo);
    }
    void type(std::uint8_t c) {
        if (n == longestLine) return;
        file.buffer[n] = c;
        ++n;
        showOnScreen(std::string(1, static_cast<char>(c)));
        if (n > mark) mark = n;
    }
};

}  // namespace

int editLine(TextFile& file) {
    Line line{file, 0, file.limit};
    for (;;) {
        consoleState.pendingScanCode = 0;
        std::uint8_t c = nextKey();
        if (c == backspaceKey || c == ctrlS) {
            if (line.n > 0) line.eraseOne();
        } else if (c == escKey || c == ctrlA) {
            if (line.n > 0) line.eraseAll();
        } else if (c == ctrlD || c == ctrlF) {
            if (line.canRecall()) line.recall(c == ctrlF);
        } else if (c == enterKey) {
            break;
        } else if (c >= firstPrintable) {
            line.type(c);
        }
    }
    showOnScreen("\r\n");
    file.buffer[line.n] = 13;
    file.buffer[line.n + 1] = 10;
    file.position = 0;
    file.limit = line.n + 2;
    return 0;
}

}  // namespace chronofix
