// The run from start to end: start-up, banner, analysis pass, then either the
// not-found ending or the shift dialogue. Never returns.
#pragma once

namespace chronofix {

[[noreturn]] void runChronofix();

}  // namespace chronofix
