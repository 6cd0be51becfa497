#include "driver/run.h"

#include <string_view>

#include "console/console.h"
#include "console/plainlines.h"
#include "driver/banner.h"
#include "driver/passes.h"
#include "driver/report.h"
#include "driver/sysop.h"
#include "runtime/runstop.h"
#include "runtime/textfile.h"
#include "store/startchecks.h"
#include "store/transaction.h"

namespace chronofix {
namespace {

void writeLine(const TextLine& line) {
    writeString(standardOutput, line.text, 0);
    writeLineEnd(standardOutput);
    ioCheck(line.where);
}

// With every answer given, the run asks nothing and shows its lines plainly
// on standard output; otherwise it talks on the terminal's screen.
Sysop meetTheSysop(const Answers& given) {
    if (given.complete()) {
        bindToPlainLines(standardOutput, given.quiet);
        return Sysop(nullptr, given);
    }
    Console& console = consoleStart();
    console.clearScreen();
    return Sysop(&console, given);
}

void run(const Options& options) {
    startRun();
    lockGameDirectory();
    recoverUnfinishedUpdate();
    const GameDirectory games = findGameFiles();
    checkRewrites(games);
    Sysop sysop = meetTheSysop(Answers{options.add, options.yes, options.quiet});
    for (const TextLine& line : banner) writeLine(line);
    const Extremes extremes = analysisPass(sysop, games);
    writeLineEnd(standardOutput);
    ioCheck();
    if (real6ToWide(extremes.latestDaynum) == 0.0L) {
        for (const TextLine& line : notFound) writeLine(line);
        sysop.noGameFound(extremes);
        return;
    }
    shiftDialogue(sysop, extremes, games);
}

void report(const Options& options) {
    startRun();
    bindToPlainLines(standardOutput);
    reportGames(findGameFiles(), options.add);
}

}  // namespace

// Every end of the run, a failure stop, a user break or the last step, comes
// back here and leaves through the one end sequence.
void runChronofix(const Options& options) {
    if (options.report) runToEnd([&options] { report(options); });
    runToEnd([&options] { run(options); });
}

}  // namespace chronofix
