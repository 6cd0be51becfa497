// Filled in with the failure stop.
#include "console/runstop.h"
