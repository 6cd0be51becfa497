#include "driver/options.h"

#include <getopt.h>

#include <algorithm>
#include <cmath>

#include "platform/names.h"
#include "runtime/readvalues.h"
#include "runtime/stops.h"
#include "runtime/textfile.h"
#include "store/backups.h"

namespace chronofix {

namespace {

using platform::quotedName;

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

std::string usageError(std::string_view what) {
    return stderrLine::usage(what);
}

// What getopt_long gives back for each option that has no short spelling.
enum LongOnly : int {
    versionOption = 256,
    reportOption,
    addOption,
    yesOption,
    quietOption,
    markOption,
    backupOption,
    backupsOption,
    keepOption,
    restoreOption
};

// Every option, in its long spelling; the short spellings are in shortOptions.
// A new option is one row here and one case in takeOption.
constexpr option longOptions[] = {
    {"directory", required_argument, nullptr, 'C'},
    {"report", no_argument, nullptr, reportOption},
    {"add", required_argument, nullptr, addOption},
    {"yes", no_argument, nullptr, yesOption},
    {"quiet", no_argument, nullptr, quietOption},
    {"mark", no_argument, nullptr, markOption},
    {"backup", required_argument, nullptr, backupOption},
    {"backups", required_argument, nullptr, backupsOption},
    {"keep", required_argument, nullptr, keepOption},
    {"restore", required_argument, nullptr, restoreOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, versionOption},
    {nullptr, 0, nullptr, 0},
};
// "-": operands come back in order (as option 1), whatever POSIXLY_CORRECT
// says, so that an option after an operand is still an option and a
// mistyped run never turns into the dialogue. ":": a missing value is told
// apart from an unknown option, and getopt_long prints nothing itself.
constexpr char shortOptions[] = "-:C:h";
constexpr int operandCode = 1;

// A whole number from 1 to mostBackupsKept, in decimal digits alone.
std::optional<int> readKeep(std::string_view text) {
    if (text.empty() || text.size() > 4) return std::nullopt;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > mostBackupsKept) return std::nullopt;
    return n;
}

// Stores the option getopt_long returned; the error line when it is refused.
std::optional<std::string> takeOption(Options& options, int code, const char* value,
                                      std::string_view given) {
    switch (code) {
        case 'C':
            if (options.directory)
                return usageError("option " + quotedName(given) + " given twice");
            options.directory = std::string(value);
            return std::nullopt;
        case addOption:
            if (options.add) return usageError("option " + quotedName(given) + " given twice");
            options.add = readDaysToAdd(value);
            if (!options.add)
                return usageError("invalid number of days for --add: " + quotedName(value));
            return std::nullopt;
        case backupOption:
            if (options.backup) return usageError("option " + quotedName(given) + " given twice");
            if (*value == '\0') return usageError("option '--backup' needs a directory");
            options.backup = std::string(value);
            return std::nullopt;
        case backupsOption:
            if (options.backups) return usageError("option " + quotedName(given) + " given twice");
            if (*value == '\0') return usageError("option '--backups' needs a directory");
            options.backups = std::string(value);
            return std::nullopt;
        case restoreOption:
            if (options.restore) return usageError("option " + quotedName(given) + " given twice");
            if (*value == '\0') return usageError("option '--restore' needs a directory");
            options.restore = std::string(value);
            return std::nullopt;
        case keepOption:
            if (options.keep) return usageError("option " + quotedName(given) + " given twice");
            options.keep = readKeep(value);
            if (!options.keep) {
                return usageError("invalid number of backups for --keep: " + quotedName(value) +
                                  " (1 to " + std::to_string(mostBackupsKept) + ")");
            }
            return std::nullopt;
        case reportOption:
            options.report = true;
            return std::nullopt;
        case yesOption:
            options.yes = true;
            return std::nullopt;
        case quietOption:
            options.quiet = true;
            return std::nullopt;
        case markOption:
            options.mark = true;
            return std::nullopt;
        case 'h':
            options.help = true;
            return std::nullopt;
        case versionOption:
            options.version = true;
            return std::nullopt;
        default:
            return usageError("unknown option " + quotedName(given));
    }
}

// A word that starts with a dash other than '-' (U+2010 to U+2015, U+2212),
// as a page or a word processor shows "--report": ignored as an operand, it
// would turn a report into a run that deletes the record files.
bool typographicDash(std::string_view word) {
    if (word.size() < 3) return false;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(word[i]); };
    const bool generalPunctuation =
        byte(0) == 0xE2 && byte(1) == 0x80 && byte(2) >= 0x90 && byte(2) <= 0x95;
    const bool minusSign = byte(0) == 0xE2 && byte(1) == 0x88 && byte(2) == 0x92;
    return generalPunctuation || minusSign;
}

// What a whole command line may not combine, once every option is read.
std::optional<std::string> checkTogether(const Options& options) {
    if (options.quiet && !(options.add && options.yes) && !options.help && !options.version) {
        return usageError(
            "option '--quiet' needs --add and --yes: a run that asks shows its questions");
    }
    // The mark touches no game, and the report touches nothing: options that
    // would change games mean nothing beside them.
    if (options.mark &&
        (options.report || options.add || options.yes || options.backup || options.backups)) {
        return usageError("--mark takes no other option but -C");
    }
    if (options.report && options.backup) {
        return usageError("--backup with --report: the report changes nothing");
    }
    if (options.backup && options.backups) {
        return usageError("--backup and --backups: one backup a run, in one place");
    }
    if (options.keep && !options.backups) {
        return usageError("option '--keep' needs --backups: it counts the backups there");
    }
    // A restore puts a backup back and nothing else.
    if (options.restore && (options.report || options.mark || options.add || options.backup ||
                            options.backups || options.keep || options.quiet)) {
        return usageError("--restore takes no other option but -C and --yes");
    }
    if (options.keep && options.report) {
        return usageError("--keep with --report: the report removes nothing");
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
    const bool rejected = takeFailure(file) != 0;
    const std::string_view rest = text.substr(static_cast<std::size_t>(file.position));
    if (rejected || !allBlank(rest)) return std::nullopt;
    // A number the game's six-byte form cannot hold would stop the run with
    // 205 at the question, after the record files are gone: refused here.
    if (!(std::fabs(days) < largestDaysToAdd)) return std::nullopt;
    return DaysToAdd{false, days};
}

ParsedOptions parseOptions(const std::vector<std::string_view>& arguments) {
    // getopt_long wants argv as main has it, and may reorder it.
    std::vector<std::string> words{"chronofix"};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    ParsedOptions parsed;
    optind = 0;  // a fresh scan (glibc), also when parsed more than once in a run
    opterr = 0;
    for (;;) {
        // In this order of scanning the word being read is the one at optind
        // (1 on the first call).
        const int at = std::max(optind, 1);
        const std::string_view word = at < argc ? argv[static_cast<std::size_t>(at)] : "";
        const int code = getopt_long(argc, argv.data(), shortOptions, longOptions, nullptr);
        if (code == -1) break;
        const bool isLong = word.starts_with("--");
        // The option as the user spelt it, without a value after '='.
        const std::string name = isLong ? std::string(word.substr(0, word.find('=')))
                                        : std::string("-") + static_cast<char>(optopt);
        if (code == operandCode) {
            if (typographicDash(optarg)) {
                parsed.error = usageError(quotedName(optarg) +
                                          " looks like an option written with a typographic dash "
                                          "(as a pasted page shows it): write it with '-'");
                return parsed;
            }
            parsed.operands.emplace_back(optarg);
        } else if (code == ':') {
            parsed.error = usageError("option " + quotedName(name) + " needs a value");
        } else if (code == '?') {
            // A long option getopt_long refused: unknown, ambiguous, or given
            // a value it takes none of.
            parsed.error = usageError(isLong ? "unknown option " + quotedName(word)
                                             : "unknown option " + quotedName(name));
        } else {
            parsed.error = takeOption(parsed.options, code, optarg,
                                      isLong ? name : std::string("-") + static_cast<char>(code));
        }
        if (parsed.error) return parsed;
    }
    // After "--", every word is an operand.
    for (int i = optind; i < argc; ++i)
        parsed.operands.emplace_back(argv[static_cast<std::size_t>(i)]);
    parsed.error = checkTogether(parsed.options);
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
           "      --add DAYS       add DAYS days instead of asking: a number, 'elapsed' (the\n"
           "                       whole days since the latest event, not the board's\n"
           "                       downtime) or 'downtime' (the whole days since the mark)\n"
           "      --yes            answer both questions with Y\n"
           "      --quiet          with --add and --yes: print the summary line alone\n"
           "      --mark           note in the directory that the board is up now\n"
           "      --backup DIR     keep every file the run deletes or replaces in DIR\n"
           "      --backups ROOT   the same in a new dated directory under ROOT; with\n"
           "                       --report, list the backups there\n"
           "      --keep N         with --backups: keep the newest N whole backups\n"
           "                       (default " +
           std::to_string(defaultBackupsKept) +
           ")\n"
           "      --restore DIR    put the games, record files and mark of the whole\n"
           "                       backup DIR back, as one update (--yes answers)\n"
           "  -h, --help           show this help and exit\n"
           "      --version        show the version and exit\n"
           "Long options may be shortened while they stay unambiguous; other words on\n"
           "the command line are ignored.\n"
           "\n"
           "Exit status: 0 done (or nothing to do), 1 no terminal, 2 a usage error or a\n"
           "missing file, 3 to 207 the failure number of the stopped run, 66 no game to\n"
           "shift, 255 break; the manual lists the others.\n"
           "\n"
           "The full text is in the manual: man chronofix\n"
           "Report bugs to: " CHRONOFIX_BUG_REPORTS "\n";
}

std::string versionText() {
    return "chronofix " CHRONOFIX_VERSION
           "\n"
           "Copyright (C) 2026 The Chronofix developers.\n"
           "License: MIT <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

std::string operandsNote(const std::vector<std::string>& operands) {
    if (operands.empty()) return "";
    return stderrLine::ignoredOperands(operands);
}

}  // namespace chronofix
