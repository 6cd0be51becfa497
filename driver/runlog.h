// What a run changed in the game directory, noted as it goes, and the one
// description of it that both the summary line of a script's run and the
// line in the system log give: the directory, the days added, the games
// shifted, the record files removed, or the games restored and from where
// (the log adds the exit code). A run that
// changed nothing logs nothing.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "runtime/real6.h"

namespace chronofix {

struct RunLedger {
    bool updateFinished = false;  // an earlier run's update finished at the start
    int recordFilesRemoved = 0;
    std::optional<WideReal> days;  // the shift, once both questions are answered
    int gamesShifted = 0;          // once the update is done
    bool logged = false;           // the line has been sent
    std::string directory;         // as the line names it, asked once
    std::string backup;            // where the run's backup went, once it is whole
    std::string restoredFrom;      // a restore's backup, once the sysop said yes
    int gamesRestored = 0;         // once the restore is done
    bool changed() const {
        return updateFinished || recordFilesRemoved > 0 || days.has_value() ||
               !restoredFrom.empty();
    }
};

// Where the description goes: the summary line on standard output, or the
// line in the system log, which also tells an earlier run's update finished
// and the exit code, and joins its parts with commas; the line kept for a
// signal's end is the log's without the exit code, which its handler adds.
enum class RunLine { summary, log, signal };

// The run in words, without "chronofix: " or the ident; `directory` as it is,
// quoted here. `why` says why no game was shifted (the summary's only).
std::string describeRun(const RunLedger& ledger, const std::string& directory, RunLine line,
                        int exitCode, std::string_view why = {});
// "1 record file removed", "3 record files removed".
std::string recordFilesText(int count);

// The game directory's absolute name, asked once for the run.
const std::string& directoryOf(RunLedger& ledger);

// The line sent to the system log, when the run changed something and the
// line was not sent yet.
void logRun(RunLedger& ledger, int exitCode);
// After every change the ledger counts: the line a signal that ends the run
// from here on leaves (platform/systemlog.h), its exit code the handler's;
// and, while record files are removed and no game is shifted, the closing
// line for standard error that counts them (platform/cleanup.h), however the
// run ends.
void noteChange(RunLedger& ledger);

}  // namespace chronofix
