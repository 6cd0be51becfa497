#include "driver/options.h"

#include <algorithm>
#include <cmath>

#include "runtime/readvalues.h"
#include "runtime/textfile.h"

namespace chronofix {

namespace {

constexpr std::uint8_t blankLimit = 32;  // the reader's blanks: bytes up to this one

bool isBlank(char c) {
    auto byte = static_cast<std::uint8_t>(c);
    return byte <= blankLimit && byte != endMark;
}

bool allBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), isBlank);
}

// The argument as a text file open for reading whose buffer already holds all
// of it: with no driver transfer, the reader meets the end of the data after
// its last byte, as at the end of a typed line.
void loadArgument(TextFile& file, std::string_view text) {
    file.name = "--add";
    file.mode = FileMode::reading;
    std::copy(text.begin(), text.end(), file.buffer.begin());
    file.position = 0;
    file.limit = static_cast<int>(text.size());
}

std::string quoted(std::string_view text) {
    // Appended rather than "'" + string: g++ 12 at -O3 warns of a restrict
    // overlap in the inlined insert that cannot happen.
    return std::string(1, '\'').append(text).append(1, '\'');
}

std::string usageError(std::string_view what) {
    return "chronofix: " + std::string(what) + "; try 'chronofix --help'";
}

// The options that take a value, in their long and short spellings.
enum class Valued { none, directory, add, backup };

Valued valuedOption(std::string_view name) {
    if (name == "--directory" || name == "-C") return Valued::directory;
    if (name == "--add") return Valued::add;
    if (name == "--backup") return Valued::backup;
    return Valued::none;
}

// Stores the value of a valued option; the error line when it is not taken.
std::optional<std::string> takeValue(Options& options, Valued option, std::string_view name,
                                     std::string_view value) {
    if (option == Valued::directory) {
        if (options.directory) return usageError("option " + quoted(name) + " given twice");
        options.directory = std::string(value);
        return std::nullopt;
    }
    if (option == Valued::backup) {
        if (options.backup) return usageError("option " + quoted(name) + " given twice");
        if (value.empty()) return usageError("option '--backup' needs a directory");
        options.backup = std::string(value);
        return std::nullopt;
    }
    if (options.add) return usageError("option " + quoted(name) + " given twice");
    options.add = readDaysToAdd(value);
    if (!options.add) return usageError("invalid number of days for --add: " + quoted(value));
    return std::nullopt;
}

// A flag without a value; false when `argument` is none.
bool takeFlag(Options& options, std::string_view argument) {
    if (argument == "--help" || argument == "-h") {
        options.help = true;
    } else if (argument == "--version") {
        options.version = true;
    } else if (argument == "--report") {
        options.report = true;
    } else if (argument == "--yes") {
        options.yes = true;
    } else if (argument == "--mark") {
        options.mark = true;
    } else {
        return false;
    }
    return true;
}

// The mark touches no game, and the report touches nothing: options that
// would change games mean nothing beside them.
std::optional<std::string> conflictOf(const Options& options) {
    if (options.mark && (options.report || options.add || options.yes || options.backup)) {
        return usageError("--mark takes no other option but -C");
    }
    if (options.report && options.backup) {
        return usageError("--backup with --report: the report changes nothing");
    }
    return std::nullopt;
}

// (2 - 2^-40) * 2^126 and more round to 2^127, past the six-byte form.
constexpr WideReal largestDaysToAdd = 0x1.ffffffffffp+126L;

}  // namespace

std::optional<DaysToAdd> readDaysToAdd(std::string_view text) {
    if (text == "elapsed") return DaysToAdd{true, 0.0L};
    if (text == "downtime") return DaysToAdd{false, 0.0L, true};
    // The reader takes at most one buffer at a time; a longer argument is no
    // number a sysop meant.
    if (text.size() > static_cast<std::size_t>(textBufferSize) || allBlank(text)) {
        return std::nullopt;
    }
    TextFile file;
    loadArgument(file, text);
    const WideReal days = readReal(file);
    const bool rejected = takeIoFailure() != 0;
    const std::string_view rest = text.substr(static_cast<std::size_t>(file.position));
    if (rejected || !allBlank(rest)) return std::nullopt;
    // A number the game's six-byte form cannot hold would stop the run with
    // 205 at the question, after the record files are gone: refused here.
    if (!(std::fabs(days) < largestDaysToAdd)) return std::nullopt;
    return DaysToAdd{false, days};
}

ParsedOptions parseOptions(const std::vector<std::string_view>& arguments) {
    ParsedOptions parsed;
    Options& options = parsed.options;
    for (std::size_t i = 0; i < arguments.size() && !parsed.error; ++i) {
        const std::string_view argument = arguments[i];
        const std::size_t equals = argument.find('=');
        const bool isLong = argument.starts_with("--");
        if (isLong && equals != std::string_view::npos &&
            valuedOption(argument.substr(0, equals)) != Valued::none) {
            const std::string_view name = argument.substr(0, equals);
            parsed.error =
                takeValue(options, valuedOption(name), name, argument.substr(equals + 1));
        } else if (valuedOption(argument) != Valued::none) {
            if (i + 1 == arguments.size()) {
                parsed.error = usageError("option " + quoted(argument) + " needs a value");
            } else {
                parsed.error = takeValue(options, valuedOption(argument), argument, arguments[++i]);
            }
        } else if (argument.starts_with("-C") && argument.size() > 2) {
            parsed.error = takeValue(options, Valued::directory, "-C", argument.substr(2));
        } else if (takeFlag(options, argument)) {
        } else if (argument.starts_with("-") && argument.size() > 1) {
            parsed.error = usageError("unknown option " + quoted(argument));
        } else {
            parsed.error = usageError("unexpected argument " + quoted(argument));
        }
    }
    if (!parsed.error) parsed.error = conflictOf(options);
    return parsed;
}

std::string usageText() {
    return "Usage: chronofix [OPTION]...\n"
           "Moves every daynum of every Vantorra game in the current directory by a\n"
           "number of days, after a dialogue on the terminal: it removes the game record\n"
           "files VNTnn.REC, shows the latest event and today's daynum, asks how many\n"
           "days to add and rewrites every game data file VNTnn.DAT.\n"
           "\n"
           "Options:\n"
           "  -C, --directory DIR  work in DIR instead of the current directory\n"
           "      --report         show every game's daynums and change nothing\n"
           "      --add DAYS       add DAYS days (a number, or 'elapsed': the whole days\n"
           "                       since the latest event, or 'downtime': the whole days\n"
           "                       since the directory's mark) instead of asking\n"
           "      --yes            answer both questions with Y\n"
           "      --mark           note in the directory that the board is up now\n"
           "      --backup DIR     keep every file the run deletes or replaces in DIR\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "\n"
           "Exit status: 0 done (or nothing to do), 1 no terminal, 2 a usage error or a\n"
           "missing file, 3 to 207 the failure number of the stopped run, 255 break.\n"
           "\n"
           "The full text is in the manual: man chronofix\n";
}

}  // namespace chronofix
