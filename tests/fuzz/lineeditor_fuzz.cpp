// Fuzz target: the console's line editor on arbitrary key streams.
//
// The input chooses the screen size, whether the terminal speaks UTF-8,
// whether it hangs up at the end, and whether the lines are taken by the
// line editor directly or by the number reader over standard input; the rest
// is what the terminal sends, in reads of the sizes the input gives, with
// pauses between them. Every delivered line holds at most 126 characters, all
// printable, ended by CR LF; the model's cursor never leaves the screen; on a
// screen wide enough for any line the row above the cursor shows the line
// just delivered and nothing else. Only a Ctrl-C or a hang-up ends the run,
// and it ends as a user break.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "runtime/readvalues.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"
#include "tests/console/scripted_device.h"
#include "tests/fuzz/fuzz_support.h"

namespace chronofix {
namespace {

constexpr int longestLine = 126;
constexpr int userBreak = 255;

void requireCursorOnScreen() {
    const Screen& screen = theConsole().screen();
    fuzz::require(screen.cursorRow() >= 0 && screen.cursorRow() < screen.rows() &&
                      screen.cursorColumn() >= 0 && screen.cursorColumn() < screen.columns(),
                  "the cursor stays on the screen");
}

// The scripted terminal, checking the cursor whenever the console shows
// something; what is sent is not kept.
class WatchedDevice : public testing::ScriptedDevice {
  public:
    void send(std::string_view) override { requireCursorOnScreen(); }
};

void requireDeliveredLine(const TextFile& in) {
    fuzz::require(in.position == 0 && in.limit >= 2 && in.limit <= longestLine + 2,
                  "a line is 0 to 126 characters and CR LF");
    fuzz::require(in.buffer[in.limit - 2] == 13 && in.buffer[in.limit - 1] == 10,
                  "a delivered line ends with CR LF");
    for (int i = 0; i < in.limit - 2; ++i) {
        fuzz::require(in.buffer[i] >= 32, "a delivered line holds printable characters only");
    }
    const Screen& screen = theConsole().screen();
    requireCursorOnScreen();
    fuzz::require(screen.cursorColumn() == 0, "Enter leaves the cursor in column 1");
    // Every line starts in column 1 of a blank bottom row; when it cannot
    // wrap, what was erased is blank again and the row shows the line alone.
    if (screen.columns() > longestLine && screen.rows() >= 2) {
        std::string shown = screen.rowBytes(screen.cursorRow() - 1);
        std::string line(in.buffer.begin(), in.buffer.begin() + in.limit - 2);
        line.resize(shown.size(), ' ');
        fuzz::require(shown == line, "the row above the cursor shows the delivered line", shown);
        fuzz::tally("line delivered and compared with the screen");
    } else {
        fuzz::tally("line delivered");
    }
}

// The standard input's transfer while the number reader takes the lines.
int checkedEditLine(TextFile& file) {
    int result = theConsole().editLine(file);
    requireDeliveredLine(file);
    return result;
}

struct Setup {
    ConsoleSetup console;
    bool hangUp;
    bool numbers;
};

// Reads of 1 to 63 bytes, each given by its length; a length of 0 is a pause.
// True when a Ctrl-C is among the bytes.
bool script(WatchedDevice& device, std::string_view rest) {
    bool ctrlC = false;
    while (!rest.empty()) {
        std::size_t length = static_cast<std::uint8_t>(rest[0]) & 63;
        rest.remove_prefix(1);
        if (length == 0) {
            device.pause();
            continue;
        }
        std::string_view bytes = rest.substr(0, length);
        rest.remove_prefix(bytes.size());
        ctrlC = ctrlC || bytes.find('\x03') != std::string_view::npos;
        device.keys(bytes);
    }
    return ctrlC;
}

// What a run before left pending in the standard files (their close at the
// end of the run) starts no run after it.
void clearStandardFailures() {
    (void)takeFailure(standardInput);
    (void)takeFailure(standardOutput);
}

void typeLines(const Setup& setup) {
    if (!setup.numbers) {
        for (;;) {
            theConsole().editLine(standardInput);
            requireDeliveredLine(standardInput);
        }
    }
    standardInput.driver.transfer = checkedEditLine;
    for (;;) {
        readReal(standardInput);
        skipLine(standardInput);
        const int failure = takeFailure(standardInput);
        fuzz::require(failure == 0 || failure == 106, "a typed number reads or fails with 106");
    }
}

}  // namespace
}  // namespace chronofix

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    chronofix::startWideReal();
    return 0;
}

// Input: columns, rows, flags (UTF-8, hang-up, numbers), then the reads.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace chronofix;
    if (size < 3) return 0;
    const Setup setup{ConsoleSetup{1 + data[0] % 255, 1 + data[1] % 64, (data[2] & 1) != 0},
                      (data[2] & 2) != 0, (data[2] & 4) != 0};
    WatchedDevice device;
    const bool ctrlC =
        script(device, std::string_view(reinterpret_cast<const char*>(data + 3), size - 3));
    if (setup.hangUp) device.hangUp();
    clearStandardFailures();
    theConsole().start(device, setup.console);
    try {
        typeLines(setup);
    } catch (const testing::ScriptEnded&) {
        fuzz::tally("keys used up");
    } catch (const RunEnd& end) {
        fuzz::require(finishRun(end) == userBreak, "the console ends the run only as a user break");
        fuzz::require(ctrlC || setup.hangUp, "only a Ctrl-C or a hang-up ends the run");
        fuzz::tally("run ended as a user break");
    }
    clearStandardFailures();
    return 0;
}
