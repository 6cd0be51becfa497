// The texts of the run outline: the banner and explanation shown after the
// screen is cleared, and the three lines shown when no game is found.
#pragma once

#include <string_view>

namespace chronofix {

// Each item is one write statement: the text, a line end, the check. An empty
// string is an empty line.
inline constexpr std::string_view banner[] = {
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

inline constexpr std::string_view notFound[] = {
    "UNABLE TO LOCATE GAME FILES.",
    "This program must be copied into your Vantorra subdirectory",
    "and executed there so that it can find your game data files.",
};

}  // namespace chronofix
