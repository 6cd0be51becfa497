// Chronofix: moves every daynum of every Vantorra game by a number of days.
// The command line is read whole first; nothing is touched until it is valid.
#include <string>
#include <string_view>
#include <vector>

#include "driver/options.h"
#include "driver/run.h"
#include "platform/directory.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace {

constexpr int usageFailure = 2;

void print(const std::string& text) {
    chronofix::platform::writeStandardOutput(text.data(), text.size());
}

[[noreturn]] void usageStop(const std::string& line) {
    const std::string text = line + "\n";
    chronofix::platform::writeStandardError(text.data(), text.size());
    chronofix::platform::exitProcess(usageFailure);
}

void enterDirectory(const std::string& directory) {
    const int err = chronofix::platform::changeDirectory(directory);
    if (err != 0) {
        usageStop("chronofix: cannot work in '" + directory +
                  "': " + chronofix::platform::directoryErrorText(err));
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string_view> arguments(argv + 1, argv + argc);
    const chronofix::ParsedOptions parsed = chronofix::parseOptions(arguments);
    if (parsed.error) usageStop(*parsed.error);
    const chronofix::Options& options = parsed.options;
    if (options.help) {
        print(chronofix::usageText());
        return 0;
    }
    if (options.version) {
        print("chronofix " CHRONOFIX_VERSION "\n");
        return 0;
    }
    // The report and the answers given on the command line are not wired into
    // the run yet: refuse them rather than start a dialogue that ignores them.
    if (options.report) usageStop("chronofix: --report is not built yet");
    if (options.add) usageStop("chronofix: --add is not built yet");
    if (options.yes) usageStop("chronofix: --yes is not built yet");
    if (options.directory) enterDirectory(*options.directory);
    chronofix::runChronofix();
}
