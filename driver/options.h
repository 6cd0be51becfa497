// The command line, read into a value before anything else is done: no file
// is touched and no terminal opened until it has been found valid.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/real6.h"

namespace chronofix {

// What to add to every daynum: a number of days as the dialogue's number
// reader read it, or the whole days since the latest event, or the whole days
// the board was down (since the directory's mark, store/mark.h).
struct DaysToAdd {
    bool elapsed = false;
    WideReal days = 0.0L;  // when neither elapsed nor downtime
    bool downtime = false;
    // For downtime, once measured (catchUpDays): the mark the outage is
    // measured from, unless the latest event is later.
    WideReal since = 0.0L;
};

struct Options {
    bool help = false;
    bool version = false;
    std::optional<std::string> directory;  // --directory / -C
    bool report = false;
    std::optional<DaysToAdd> add;  // --add
    bool yes = false;
    bool mark = false;                   // --mark: note that the board is up, and nothing else
    std::optional<std::string> backup;   // --backup DIR
    std::optional<std::string> backups;  // --backups ROOT: a dated backup of every run
    std::optional<int> keep;             // --keep N: the newest whole backups ROOT keeps
    bool quiet = false;                  // --quiet: the summary line alone (with --add and --yes)
    std::optional<std::string> restore;  // --restore DIR: put a whole backup back
};

// Either the options or the one line that tells what is wrong with them.
// Operands are no part of the run: a menu or launcher may pass words of its
// own, which are ignored (and named in a note).
struct ParsedOptions {
    Options options;
    std::vector<std::string> operands;
    std::optional<std::string> error;
};

// `arguments` are argv[1] onwards, read as getopt_long reads them: long
// options may be shortened while they stay unambiguous, "--" ends the
// options, and an operand anywhere is set aside.
ParsedOptions parseOptions(const std::vector<std::string_view>& arguments);

// The value of --add, read by the same number reader as the typed answer to
// "How many days shall I add to every game?". Empty when the reader rejects
// it, when no number is there, or when anything but blanks follows it.
std::optional<DaysToAdd> readDaysToAdd(std::string_view text);

// The --help text, ended by a line end.
std::string usageText();
// The --version text: the version line and the copyright and licence lines.
std::string versionText();
// The note on standard error (without its line end) about operands that are
// ignored; empty when there are none.
std::string operandsNote(const std::vector<std::string>& operands);

}  // namespace chronofix
