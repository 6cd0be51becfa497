// The game data file a record was read from, kept open (with the directory
// that holds it) so that the update pass replaces that very file, found
// once, and nothing a link or a rename put under the name since; and the
// game store's two text drivers on it: the reader's, the disk driver's reads
// through the source's handle, which stays open when the text file is
// closed; and the writer's, the disk driver's writes into a temporary file
// staged in an update (platform/update.h), thrown away when any of its bytes
// were lost.
#pragma once

#include <string_view>

#include "platform/regular.h"
#include "platform/update.h"
#include "runtime/textfile.h"

namespace chronofix {

class GameSource {
  public:
    GameSource() = default;
    GameSource(GameSource&& other) noexcept;
    GameSource& operator=(GameSource&& other) noexcept;
    GameSource(const GameSource&) = delete;
    GameSource& operator=(const GameSource&) = delete;
    // A source still open when the run ends early is closed unchecked.
    ~GameSource();

    platform::FoundFile& found() { return found_; }
    const platform::FoundFile& found() const { return found_; }
    bool isOpen() const { return found_.file != platform::noHandle; }

    // Closes it; gives the failure number of the close, 0 when it closed.
    [[nodiscard]] int close();

  private:
    platform::FoundFile found_;
};

// Names `file` after the source's game and opens it for reading on the
// source's handle.
void readFrom(TextFile& file, const GameSource& source);

// assignName with the replacing driver in place of the disk driver; `source`
// must stay open, and `update` alive, until the file is closed.
void assignReplacing(TextFile& file, std::string_view name, GameSource& source,
                     platform::Update& update);

}  // namespace chronofix
