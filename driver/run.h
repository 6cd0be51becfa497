// The run from start to end: start-up, banner, analysis pass, then either the
// not-found ending or the shift dialogue; or, asked for, the report. Never
// returns.
#pragma once

#include "driver/options.h"

namespace chronofix {

[[noreturn]] void runChronofix(const Options& options);

// The command line read, --help, --version and -C acted on, then the run.
[[noreturn]] void runFromCommandLine(int argc, char** argv);

}  // namespace chronofix
