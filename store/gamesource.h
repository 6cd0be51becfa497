// The game data file a record was read from, kept open (with the directory
// that holds it) so that the update pass replaces that very file, found
// once, and nothing a link or a rename put under the name since.
#pragma once

#include <string_view>

#include "platform/regular.h"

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

    // Closes it; a failing close is recorded.
    void close();

  private:
    platform::FoundFile found_;
};

}  // namespace chronofix
