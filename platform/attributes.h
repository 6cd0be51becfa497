// The attributes of a file given to the file that replaces it: owner and
// group, every extended attribute (the access control list among them), the
// whole mode.
#pragma once

#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/regular.h"

namespace chronofix::platform {

// `to` is the new file's handle, `path` its name for the seam.
SystemError copyAttributes(const FoundFile& source, Handle to, const std::string& path);

}  // namespace chronofix::platform
