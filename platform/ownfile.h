// Small files of the program's own kept in the game directory beside the
// games (the mark of the board's last time up). The directory may be one that
// others write, so such a file is read as input from a stranger: never
// through a symbolic link, never a device or a pipe, never more than a few
// bytes, and with its owner told, so that the caller decides whom to trust.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"

namespace chronofix::platform {

// What stands under an own file's name.
struct OwnFile {
    enum class Kind : std::uint8_t { absent, regular, link, other, tooLarge };
    Kind kind = Kind::absent;
    OwnerId owner = 0;
    std::uint64_t links = 0;  // the names the file has
    std::string content;      // the whole file, for a regular file of at most the bound
};

// Looks at `name` in the current directory and reads it when it is a regular
// file of at most `bound` bytes. A link is never followed and an odd file
// (FIFO, device, directory) never opened for reading past its status.
SystemError readOwnFile(const std::string& name, std::size_t bound, OwnFile& file);

// Who is to own a replaced own file; none keeps the run's user.
struct OwnerAndGroup {
    OwnerId owner = 0;
    OwnerId group = 0;
};

// Replaces `name` in the current directory with `content` at once: a new
// file under a random name beside it, written, given `keeper` as its owner
// and group, flushed, renamed over the old name, and the directory flushed,
// so that after a power cut the name holds the old content or the new one.
// On a failure the new file is removed and the old one left as it was; a
// new file that cannot be removed is named in `left`, with why.
SystemError replaceOwnFile(const std::string& name, const std::string& content,
                           const std::optional<OwnerAndGroup>& keeper, LeftFile& left);

// Whether this run may put another file in place of `name` (owned by
// `owner`) in the current directory: in a sticky directory only root, the
// file's owner and the directory's owner may.
SystemError mayReplaceOwnFile(OwnerId owner, bool& may);

// Removes `name` from the current directory (a link itself, never what it
// names); no failure when it is not there.
SystemError removeOwnFile(const std::string& name);

}  // namespace chronofix::platform

namespace chronofix::platform {

// True when anything at all stands under `name` in the current directory.
bool entryPresent(const std::string& name);

}  // namespace chronofix::platform
