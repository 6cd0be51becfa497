// Crash-safe replacement of a file. beginReplacement checks that the user may
// write the file (access denied when not), resolves a symbolic link to the
// file it names, and creates a temporary file exclusively beside that file,
// with its permission bits; `handle` is the temporary file's.
// commitReplacement flushes it to disk, closes it and renames it over the
// file; on any failure it removes the temporary file and leaves the original
// as it was. abandonReplacement closes and removes it. At most one
// replacement is pending at a time; a kill by SIGTERM or SIGHUP and the end of
// the run both remove it (cleanup.h).
#pragma once

#include <string>

#include "platform/errors.h"
#include "platform/files.h"

namespace chronofix::platform {

SystemError beginReplacement(const std::string& name, Handle& handle);
SystemError commitReplacement(Handle handle);
void abandonReplacement(Handle handle);
// End of the run: abandons a pending replacement and flushes the directory
// once when any rename happened.
void settleReplacements();

}  // namespace chronofix::platform
