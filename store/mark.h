// The mark: a small file of our own in the game directory, ".chronofix-mark",
// that holds the daynum of the last time the board was known to be up. A
// timer marks the directory every few minutes; after an outage, the whole
// days between the mark and now are the days the board was down, which a
// catch-up at boot adds to every game. Every run that shifts the games marks
// the directory too, so that no outage is added twice.
//
// The directory may be one that others write (a sticky directory of the
// door's account), so the mark is trusted only as a file its writer could
// not have used to do more than he may do by hand: a regular file, never a
// link, of a few bytes, owned by the run's user or by the owner of every
// game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/ownfile.h"
#include "runtime/real6.h"
#include "store/gamedirectory.h"
#include "transaction/update.h"

namespace chronofix {

inline constexpr const char* markFileName = ".chronofix-mark";

struct Mark {
    enum class State : std::uint8_t { absent, trusted, refused };
    State state = State::absent;
    WideReal daynum = 0.0L;  // when trusted
    std::string refusal;     // when refused: why, as the end of a sentence
};

// The mark as it stands, judged against the games found. A failure of a
// look-up itself ends the run with its failure number.
Mark readMark(const GameDirectory& games);

// Marks the directory at `daynum`. A run as root gives the mark the owner and
// group of the games, so that the door's own account may go on marking.
// Returns the failure number (0 when marked).
int writeMark(const GameDirectory& games, WideReal daynum);

// The owner and group a mark gets: a root run gives it those of the games
// (so that the door's own account may go on marking); none keeps the run's
// user.
std::optional<platform::OwnerAndGroup> markKeeper(const GameDirectory& games);

// Before anything is changed: a shift moves the mark with the games, in the
// same commit, so a mark that the run could not replace ends the run now,
// with untrustedMarkExit and a line naming it (a link, an odd file, one of
// more than one name, one it may not read, or another user's in a sticky
// directory). A directory without a mark stays without one.
void checkMarkReplaceable(const GameDirectory& games);

// The mark's new value staged with the games (transaction/update.h), so that
// the commit moves it with them: `now`, or the mark itself where it is ahead
// (a mark never moves back). Nothing when the directory has no mark.
void stageMark(transaction::Update& update, const GameDirectory& games, WideReal now);

// The whole days from the mark to now, rounded down; none for a mark in the
// future.
WideReal downtimeDays(WideReal mark, WideReal now);
// A mark later than now by more than the roundings of a daynum (a clock set
// back, or a mark written just now).
bool markAhead(WideReal mark, WideReal now);
inline constexpr WideReal markLeeway = 1.0L / 86400.0L;

// The text a mark holds for a daynum, and back.
std::string markText(WideReal daynum);
std::optional<WideReal> markDaynum(const std::string& text);

}  // namespace chronofix
