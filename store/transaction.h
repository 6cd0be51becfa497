// The update pass as one transaction (transaction/update.h): every game staged
// in a temporary file of its own (gamerecord.h stageGame), then all of them
// committed at once, or none; and the start of a run, which finishes an
// earlier run's update that a kill cut short, under the journal's trust rules
// (transaction/journal.h), and removes what a dead run left.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/stops.h"
#include "transaction/update.h"

namespace chronofix {

// The one durability barrier over every staged game, the temporary names
// made durable and every original checked unchanged since it was read. A
// changed original (someone else changed it after its read) ends the run
// with gameChangedExit (runtime/stops.h) and a note naming it;
// any other failure ends it with its failure number and, where it is about
// a file, a note. Either way no game is changed, and the update's end
// removes every temporary file.
void prepareStagedGames(transaction::Update& update);
// For an update of the run: a file it could not remove when it gave up is
// told on standard error, with why and that the next run removes it.
transaction::LeftBehind leftBehindTold();
// The journal, every game checked again, the renames, the journal removed
// (update.h). A failure before the first rename changes no game; one after it
// ends the run with its failure number and a note that the next run will
// finish the update. On success the break signals stay held until
// releaseAfterCommit: a break past the commit point no longer counts.
void commitStagedGames(transaction::Update& update);
void releaseAfterCommit();

// Before the checks that end a run with nothing touched: when an earlier
// run's journal is there, a line kept for standard error says so (a refusal
// leaves it for a later run).
void notePendingUpdate();

// At the start of a run, with the directory's lock held and every refusal
// behind: an earlier run's journal is finished (one line on standard error
// says so) or refused, nothing changed, with a line naming the file and what
// to do: unfinishedUpdateRefusedExit for a game changed or removed since, a
// file it lists that no run of ours made, an odd or foreign record;
// directoryBusyExit for another run at work. Temporary files that no run
// will rename are removed. True when an earlier run's update was finished.
bool recoverUnfinishedUpdate(platform::DirectoryLocks& locks);

// The game data and record file names, in any case ("VNT07.DAT", "vnt07.rec").
bool isGameDataName(std::string_view name);
bool isGameRecordName(std::string_view name);

// What --report says of a pending update: an empty string when there is
// none, else a line (no line end) saying what the next run will do about it.
std::string pendingUpdateLine();

}  // namespace chronofix
