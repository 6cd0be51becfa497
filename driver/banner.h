// The texts of the run outline: the banner and explanation shown after the
// screen is cleared, and the three lines shown when no game is found.
#pragma once

#include <string_view>

#include "runtime/sourcelocation.h"

namespace chronofix {

// One write statement: the text, a line end, the check. The check's place is
// the line of the text here, so each line has its own.
struct TextLine {
    constexpr TextLine(const char* line, SourceLocation at = SourceLocation::current())
        : text(line), where(at) {}
    std::string_view text;
    SourceLocation where;
};

// An empty string is an empty line.
inline constexpr TextLine banner[] = {
    "",
    "",
    "Vantorra keeps track of dates using \"daynum\", which is the number of days",
    "since January 1, 1985.  Daynum is a real (floating point) number.",
    "Every event (i.e. when a player takes a turn, starts a game, etc) has a",
    "daynum value associated with it that marks when this event happened.",
    "This program will allow you to add a constant number of days to the daynum",
    "values in each one of your games.  Why would you want to do this?  If your BBS",
    "has been down for a certain amount of time you should add the number of days",
    "your BBS has been down to each game to prevent the next player who calls from",
    "easily winning all the games he is in.",
    "",
    "ChronofixNum will now find the daynum for the most recent event.",
    "Analyzing games...",
    "",
};

inline constexpr TextLine notFound[] = {
    "UNABLE TO LOCATE GAME FILES.",
    "This program must be copied into your Vantorra subdirectory",
    "and executed there so that it can find your game data files.",
};

}  // namespace chronofix
