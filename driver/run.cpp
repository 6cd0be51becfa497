#include "driver/run.h"

#include <string_view>

#include "console/console.h"
#include "driver/banner.h"
#include "driver/passes.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"
#include "store/startchecks.h"

namespace chronofix {
namespace {

void writeLine(const TextLine& line) {
    writeString(standardOutput, line.text, 0);
    writeLineEnd(standardOutput);
    ioCheck(line.where);
}

void run() {
    startRun();
    lockGameDirectory();
    checkGameFiles();
    Console& console = consoleStart();
    console.clearScreen();
    for (const TextLine& line : banner) writeLine(line);
    const Extremes extremes = analysisPass(console);
    writeLineEnd(standardOutput);
    ioCheck();
    if (real6ToWide(extremes.latestDaynum) == 0.0L) {
        for (const TextLine& line : notFound) writeLine(line);
        return;
    }
    shiftDialogue(console, extremes);
}

}  // namespace

// Every end of the run, a failure stop, a user break or the last step, comes
// back here and leaves through the one end sequence.
void runChronofix() {
    runToEnd(run);
}

}  // namespace chronofix
