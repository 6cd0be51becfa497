#include "driver/run.h"

#include <string_view>

#include "console/console.h"
#include "runtime/runstop.h"
#include "driver/banner.h"
#include "driver/globals.h"
#include "runtime/textfile.h"

namespace chronofix {
namespace {

void writeLine(std::string_view text) {
    writeString(standardOutput, text, 0);
    writeLineEnd(standardOutput);
    ioCheck();
}

}  // namespace

void runChronofix() {
    startRun();
    consoleStart();
    clearScreen();
    for (std::string_view line : banner) writeLine(line);
    analysisPass();
    writeLineEnd(standardOutput);
    ioCheck();
    if (real6ToWide(latestDaynum) == 0.0L) {
        for (std::string_view line : notFound) writeLine(line);
        endRun(0);
    }
    shiftDialogue();
    endRun(0);
}

}  // namespace chronofix
