// A TerminalState as the POSIX layer fills it: the terminal's termios,
// copied in and out whole. For platform/posix/ and the tests of it only.
#pragma once

#include <termios.h>

#include <cstring>

#include "platform/terminal.h"

namespace chronofix::platform {

static_assert(sizeof(termios) <= sizeof(TerminalState::bytes), "a termios fits in a state");

inline termios settingsOf(const TerminalState& state) {
    termios settings{};
    std::memcpy(&settings, state.bytes, sizeof settings);
    return settings;
}

inline TerminalState stateOf(const termios& settings) {
    TerminalState state;
    std::memcpy(state.bytes, &settings, sizeof settings);
    return state;
}

}  // namespace chronofix::platform
