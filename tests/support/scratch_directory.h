// A directory of its own under $TMPDIR (or /tmp) for one test or one run,
// removed with everything in it when the ScratchDirectory goes.
#pragma once

#include <filesystem>
#include <string_view>

namespace chronofix::testing {

class ScratchDirectory {
  public:
    // `prefix` starts the directory's name, so a left-over one says who made it.
    explicit ScratchDirectory(std::string_view prefix = "chronofix");
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Makes a directory the current one for as long as it lives, and puts the one
// before back, since the game files carry no directory part.
class InDirectory {
  public:
    explicit InDirectory(const std::filesystem::path& directory);
    ~InDirectory();
    InDirectory(const InDirectory&) = delete;
    InDirectory& operator=(const InDirectory&) = delete;

  private:
    std::filesystem::path before_;
};

}  // namespace chronofix::testing
