// What the console sends to the terminal: bytes and write() calls for the
// banner and for each rewrite of the analysis pass's status line, against the
// least the visible change needs. Prints a table; the last column is the
// ratio (aim: at most about 1.2).
//
// The least for a status line: the glyphs of the cells that change, and for
// each run of changed cells the shortest way to reach it (CR, CSI n C/D, or
// sending the unchanged glyphs between), then back to the line's end. For the
// banner: the clearing of the screen, every glyph and CR LF per line.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "driver/banner.h"
#include "runtime/numbertext.h"
#include "runtime/textfile.h"

using namespace chronofix;

namespace {

class CountingDevice : public ConsoleDevice {
  public:
    void send(std::string_view bytes) override {
        ++writes;
        bytesSent += bytes.size();
    }
    bool receive(std::string&, int) override { return true; }
    long long nowMs() const override { return 0; }
    std::size_t writes = 0;
    std::size_t bytesSent = 0;
};

CountingDevice device;

void line(std::string_view text) {
    writeString(standardOutput, text, 0);
    writeLineEnd(standardOutput);
}

// The status line as the analysis pass writes it: in one write statement or
// in three, then clear to the end of the line. Each statement shows the
// cursor where it ends, which costs a move of its own.
void statusLine(double latest, int latestGame, double earliest, int earliestGame, bool inThree) {
    writeChar(standardOutput, '\r', 0);
    writeString(standardOutput, "Latest event daynum ", 0);
    writeReal(standardOutput, latest, 5, 4);
    if (inThree) endStatement(standardOutput);
    writeString(standardOutput, " game", 0);
    writeInteger(standardOutput, latestGame, 4);
    writeString(standardOutput, ",  Earliest Event ", 0);
    if (inThree) endStatement(standardOutput);
    writeReal(standardOutput, earliest, 5, 4);
    writeString(standardOutput, " game", 0);
    writeInteger(standardOutput, earliestGame, 4);
    endStatement(standardOutput);
    theConsole().clearToLineEnd();
}

std::string rowText(int row) {
    std::string s = theConsole().screen().rowBytes(row);
    return s;
}

int decimalLength(int n) {
    return static_cast<int>(std::to_string(n).size());
}
// CSI n C or D: 3 bytes, and the digits when n is not 1.
int relativeMove(int n) {
    return n == 1 ? 3 : 3 + decimalLength(n);
}

// The least bytes that turn row `before` into row `after` with the cursor at
// `from` first and at `to` last.
std::size_t leastForRow(const std::string& before, const std::string& after, int from, int to) {
    std::size_t least = 0;
    int at = from;
    auto reach = [&](int column) {
        if (column == at) return;
        int cost = column == 0 ? 1 : relativeMove(column > at ? column - at : at - column);
        if (column > at) cost = std::min(cost, column - at);  // sending the glyphs again
        if (column < at) cost = std::min(cost, 1 + (column == 0 ? 0 : relativeMove(column)));
        least += static_cast<std::size_t>(cost);
        at = column;
    };
    for (int c = 0; c < static_cast<int>(after.size()); ++c) {
        if (before[c] == after[c]) continue;
        reach(c);
        ++least;
        at = c + 1;
    }
    reach(to);
    return least;
}

void report(const char* what, std::size_t writes, std::size_t bytes, std::size_t least) {
    std::printf("%-44s %6zu %7zu %7zu %6.2f\n", what, writes, bytes, least,
                least == 0 ? (bytes == 0 ? 1.0 : 99.0) : static_cast<double>(bytes) / least);
}

}  // namespace

int main() {
    theConsole().start(device, ConsoleSetup{80, 25, true});
    std::printf("%-44s %6s %7s %7s %6s\n", "update", "writes", "bytes", "least", "ratio");

    std::size_t writes0 = device.writes;
    std::size_t bytes0 = device.bytesSent;
    theConsole().clearScreen();
    std::size_t least = 7;  // CSI H CSI 2 J
    for (const TextLine& bannerLine : banner) {
        line(bannerLine.text);
        least += bannerLine.text.size() + 2;
    }
    report("clear screen and banner", device.writes - writes0, device.bytesSent - bytes0, least);

    struct Status {
        double latest;
        int latestGame;
        double earliest;
        int earliestGame;
    };
    const Status updates[] = {
        {2400.25, 3, 99999.0, 0},   {2400.25, 3, 2301.5, 3},   {2400.75, 7, 2301.5, 3},
        {2412.125, 7, 2301.5, 3},   {2412.125, 7, 2290.0, 12}, {2500.0625, 128, 2290.0, 12},
        {2500.0625, 128, 1.5, 255},
    };
    int row = theConsole().screen().cursorRow();
    for (bool inThree : {false, true}) {
        std::size_t totalBytes = 0;
        std::size_t totalLeast = 0;
        std::size_t totalWrites = 0;
        for (const Status& u : updates) {
            std::string before = rowText(row);
            int from = theConsole().screen().cursorColumn();
            writes0 = device.writes;
            bytes0 = device.bytesSent;
            statusLine(u.latest, u.latestGame, u.earliest, u.earliestGame, inThree);
            std::size_t sent = device.bytesSent - bytes0;
            std::size_t need =
                leastForRow(before, rowText(row), from, theConsole().screen().cursorColumn());
            char name[64];
            std::snprintf(name, sizeof name, "status line %.4f game %d%s", u.latest, u.latestGame,
                          inThree ? " (3 writes)" : "");
            report(name, device.writes - writes0, sent, need);
            totalBytes += sent;
            totalLeast += need;
            totalWrites += device.writes - writes0;
        }
        report(inThree ? "all status lines in three statements" : "all status lines", totalWrites,
               totalBytes, totalLeast);
        // The next round starts again from the first line.
        statusLine(0, 0, 0, 0, false);
    }
    std::printf("(a plain rewrite of a status line, CR + text + CSI K, is %zu bytes)\n",
                rowText(row).find_last_not_of(' ') + 1 + 4);
}
