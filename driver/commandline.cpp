// The command line is read whole first; nothing is touched until it is valid.
#include <string>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "platform/cleanup.h"
#include "platform/directory.h"
#include "platform/files.h"
#include "platform/names.h"
#include "platform/process.h"
#include "platform/terminal.h"
#include "runtime/stops.h"

namespace chronofix {
namespace {

void printError(const std::string& line) {
    const std::string text = line + "\n";
    platform::writeStandardError(text.data(), text.size());
}

// --help and --version have nothing to show but their text: a text that could
// not be written whole (a full disk, a closed descriptor) is a failed run.
[[noreturn]] void printAndExit(const std::string& text) {
    const platform::SystemError failure =
        platform::writeAll(platform::standardOutputHandle, text.data(), text.size(), nullptr);
    if (failure) {
        printError(stderrLine::writeError(platform::directoryErrorText(failure.error)));
        platform::exitProcess(writeErrorExit);
    }
    platform::exitProcess(0);
}

[[noreturn]] void usageStop(const std::string& line) {
    printError(line);
    platform::exitProcess(usageExit);
}

void enterDirectory(const std::string& directory) {
    const int err = platform::changeDirectory(directory);
    if (err != 0) {
        usageStop(stderrLine::cannotWorkIn(directory, platform::directoryErrorText(err)));
    }
}

}  // namespace

void runFromCommandLine(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const ParsedOptions parsed = parseOptions(arguments);
    if (parsed.error) usageStop(*parsed.error);
    const Options& options = parsed.options;
    if (options.help) printAndExit(usageText());
    if (options.version) printAndExit(versionText());
    // Before anything is touched, the working directory included.
    if (const char* system = platform::changesUnavailableOn(); system && !options.report) {
        printError(stderrLine::notAvailableOn(system));
        platform::exitProcess(notAvailableExit);
    }
    if (!parsed.operands.empty()) platform::keepOpeningNote(operandsNote(parsed.operands).c_str());
    if (options.directory) enterDirectory(*options.directory);
    runChronofix(options);
}

}  // namespace chronofix
