// The command line is read whole first; nothing is touched until it is valid.
#include <string>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "platform/directory.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace chronofix {
namespace {

constexpr int usageFailure = 2;

void print(const std::string& text) {
    platform::writeStandardOutput(text.data(), text.size());
}

[[noreturn]] void usageStop(const std::string& line) {
    const std::string text = line + "\n";
    platform::writeStandardError(text.data(), text.size());
    platform::exitProcess(usageFailure);
}

void enterDirectory(const std::string& directory) {
    const int err = platform::changeDirectory(directory);
    if (err != 0) {
        usageStop("chronofix: cannot work in '" + directory +
                  "': " + platform::directoryErrorText(err));
    }
}

}  // namespace

void runFromCommandLine(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const ParsedOptions parsed = parseOptions(arguments);
    if (parsed.error) usageStop(*parsed.error);
    const Options& options = parsed.options;
    if (options.help) {
        print(usageText());
        platform::exitProcess(0);
    }
    if (options.version) {
        print("chronofix " CHRONOFIX_VERSION "\n");
        platform::exitProcess(0);
    }
    if (options.directory) enterDirectory(*options.directory);
    runChronofix(options);
}

}  // namespace chronofix
