// How the run meets the sysop: on the console's screen and keyboard, or (a
// script's run) in plain lines with every answer given on the command line.
// An answer given on the command line is shown after its question, as if it
// had been typed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "driver/options.h"
#include "runtime/real6.h"

namespace chronofix {

struct Extremes;
struct RunLedger;

// The answers given on the command line.
struct Answers {
    std::optional<DaysToAdd> days;  // --add
    bool yes = false;               // --yes
    bool quiet = false;             // --quiet: the summary line alone
    // With both, nothing is asked: the run needs no terminal.
    bool complete() const { return days.has_value() && yes; }
};

class Sysop {
  public:
    // `console` is null when the run shows its lines plainly and asks nothing.
    Sysop(Console* console, Answers given) : console_(console), given_(given) {}

    // The days to add once a catch-up has measured them (catchUpDays).
    void settleDays(std::optional<DaysToAdd> days) { given_.days = days; }

    // After the status line: what a longer earlier text left is cleared.
    void clearToLineEnd();
    // The answer to a yes-or-no question, upper-cased.
    std::uint8_t answer();
    // The answer to "How many days shall I add to every game?"; none when the
    // whole days since the latest event were asked for and there is not one
    // (the clock behind the games: moving them back would lose their order).
    std::optional<Real6> daysToAdd(Real6 today, const Extremes& extremes);
    // Why daysToAdd found none.
    const char* nothingToAdd(const Extremes& extremes) const;

    // A run with every answer given ends with one line for a log, also
    // under --quiet: the run as the system log tells it too (runlog.h). The
    // dialogue ends as it always has. After a shift the line is not checked:
    // the caller takes a failure of the output (the games are shifted).
    void shifted(const RunLedger& ledger);
    void notShifted(const char* why, const RunLedger& ledger);
    // A restore ends with its summary line on the screen too; unchecked, as
    // after a shift.
    void restored(const RunLedger& ledger);
    // A run with every answer given that found no game with an event ends
    // with noGameExit and one line on standard error, after the dialogue's
    // own lines; the dialogue ends with them as it always has.
    void noGameFound(const RunLedger& ledger);

  private:
    Console* console_;
    Answers given_;
};

// The end of a run past its commit point, which ends with 0 whatever comes
// now: the system log's line, then `closing` and `summary`, written while
// the break signals are still held (a reader of the output that went away
// raises no SIGPIPE that counts) and not checked; then the signals let go,
// and an output that failed told on standard error as `lost` words it, not
// by the exit code: a script that ran it again would change the games twice.
void endPastTheCommit(RunLedger& ledger, std::string_view closing,
                      const std::function<void()>& summary, std::string (*lost)(int));

}  // namespace chronofix
