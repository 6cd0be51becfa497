// The one table that turns a host errno into the failure number the rest of
// the program records in ioFailure and ends the run with.
#pragma once

#include "platform/seam.h"

namespace chronofix::platform {

// `call` tells a write from the other calls: ENOSPC and EDQUOT on a write are a
// full disk (101), and an I/O error is told apart by direction.
int failureNumberOf(int err, Call call);

}  // namespace chronofix::platform
