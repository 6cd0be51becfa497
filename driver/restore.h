// --restore DIR: a whole backup put back into the game directory as one
// update (store/restore.h), after one question on the terminal or --yes.
#pragma once

#include "driver/options.h"

namespace chronofix {

struct RunLedger;

// The start of a shift (the lock, the scan, the ownership check, the linked
// directories, the recovery of an earlier run's update after every refusal),
// the backup's checks, "Restore N games from DIR?", then the restore, its
// summary line and its line in the system log (noted in `ledger`).
void restoreRun(const Options& options, RunLedger& ledger);

}  // namespace chronofix
