// What the POSIX layer reads out of a struct stat. For platform/posix/ only.
#pragma once

#include <sys/stat.h>

#include "platform/regular.h"

namespace chronofix::platform {

// The identity a status tells.
FileIdentity identityFrom(const struct stat& info);

}  // namespace chronofix::platform
