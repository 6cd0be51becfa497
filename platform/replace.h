// Crash-safe replacement of a file that was read. beginReplacement takes the
// file as openRegular found and opened it (still open): it checks that the
// user may write it (access denied when not, and for a file without any
// write permission bit whoever runs), and creates a temporary file with a
// random name exclusively in the directory that holds it, with every
// attribute of the file: owner and group (as far as the user may give them),
// the whole mode, every extended attribute (the access control list among
// them); `handle` is the temporary file's. commitReplacement flushes it to
// disk, closes it, checks that the name still holds the file that was read
// and renames it over that name, in that directory, without resolving the
// game's name again; on any failure it removes the temporary file and leaves
// the original as it was. abandonReplacement closes and removes it. At most
// one replacement is pending at a time; a kill and the end of the run both
// remove it (cleanup.h).
#pragma once

#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/regular.h"

namespace chronofix::platform {

// `source` must stay open (and its directory with it) until the commit.
SystemError beginReplacement(const FoundFile& source, Handle& handle);
SystemError commitReplacement(Handle handle);
void abandonReplacement(Handle handle);
// End of the run: abandons a pending replacement and flushes the directory
// once when any rename happened.
void settleReplacements();

// The temporary names start with this prefix and the file's own name; the
// rest is random.
std::string temporaryPrefix(const std::string& base);

}  // namespace chronofix::platform
