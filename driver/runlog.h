// What a run changed in the game directory, noted as it goes, and the one
// line in the system log that tells it afterwards: the directory, the days
// added, the games shifted, the record files removed, the exit code. A run
// that changed nothing logs nothing.
#pragma once

#include <optional>
#include <string>

#include "runtime/real6.h"

namespace chronofix {

struct RunLedger {
    bool updateFinished = false;  // an earlier run's update finished at the start
    int recordFilesRemoved = 0;
    std::optional<WideReal> days;  // the shift, once both questions are answered
    int gamesShifted = 0;          // once the update is done
    bool logged = false;           // the line has been sent
    bool changed() const { return updateFinished || recordFilesRemoved > 0 || days.has_value(); }
};

// The line, without the ident; `directory` as it is, quoted here.
std::string logLine(const RunLedger& ledger, const std::string& directory, int exitCode);

// The line sent to the system log, when the run changed something and the
// line was not sent yet.
void logRun(RunLedger& ledger, int exitCode);

}  // namespace chronofix
