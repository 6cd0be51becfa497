// Standard output as plain lines, for a run that shows no screen (a script's
// run, a report, a terminal that cannot place its cursor). Each line ends in
// LF. A carriage return that ends no line starts the line again, as on the
// screen, so a line that the run rewrites in place (the status line, the
// progress of the update pass) comes out as it was written last.
#pragma once

#include <string>

#include "runtime/textfile.h"

namespace chronofix {

// Installs the plain-line driver into standard output (or another file open
// on a handle), which then writes to that handle. `quiet`: the lines are
// dropped until showPlainLines (a run's one summary line under --quiet).
void bindToPlainLines(TextFile& file, bool quiet = false);
// From now on the lines are written.
void showPlainLines();

}  // namespace chronofix
