// The update pass as one transaction: every game staged in a temporary file
// of its own (gamerecord.h stageGame), then all of them committed at once,
// or none; and the start of a run, which finishes an earlier run's commit
// that a kill cut short and removes what a dead run left.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/workers.h"

namespace chronofix {

// A game changed by someone else between its read and the renames: no game
// was changed.
inline constexpr std::uint16_t gameChangedExit = 76;
// An earlier run's commit record lists a temporary file that is not whole:
// the recovery changed nothing.
inline constexpr std::uint16_t unfinishedUpdateRefusedExit = 74;

// The one durability barrier over every staged game, the temporary names
// made durable and every original checked unchanged since it was read. A
// changed original ends the run with gameChangedExit and a note naming it;
// any other failure ends it with its failure number. Either way no game is
// changed, and the end of the run removes every temporary file.
// The flushes run side by side on `workers`.
void prepareStagedGames(platform::Workers& workers);
// The commit record, the renames in game order with the break signals held
// back, one flush of the directory, the record removed. A failure before the
// first rename changes no game; one after it ends the run with its failure
// number and a note that the next run will finish the update. On success the
// break signals stay held until releaseAfterCommit, so that a kill that
// arrives meanwhile takes effect only once the run has said the games are
// shifted.
// The originals are freed on `workers`.
void commitStagedGames(platform::Workers& workers);
void releaseAfterCommit();

// At the start of a run, with the directory's lock held: an earlier run's
// commit record is finished (one line on standard error says so) or, when a
// file it lists is not whole, refused with unfinishedUpdateRefusedExit and
// a note, nothing changed; temporary files that no run will rename are
// removed. Nothing else in the directory is touched.
void recoverUnfinishedUpdate();

// A temporary file of a game's replacement: "." + a game data file name (in
// any case) + ".chronofix-" + twelve hexadecimal digits (or the process
// number that earlier versions put there).
bool isGameTemporary(std::string_view name);

}  // namespace chronofix
