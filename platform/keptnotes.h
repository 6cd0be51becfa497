// The lines kept for standard error (platform/cleanup.h), as each system's
// clean-up reaches them. For the system folders of platform/ only.
#pragma once

#include <cstddef>

namespace chronofix::platform {

// Whether a line is kept now; async-signal-safe.
bool anyNoteKept();
// Each line kept, in order (the opening, the leading note, the note, the
// closing note), handed to `write` and then no longer kept; async-signal-safe
// as far as `write` is.
void writeKeptNotes(void (*write)(const char* bytes, std::size_t length));

}  // namespace chronofix::platform
