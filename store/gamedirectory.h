// The game files as the current directory names them. The game is a DOS
// program: to it VNT01.DAT and vnt01.dat are one name, and under an emulator
// or after a copy from another machine its files come in any case. One
// listing at the start finds, for every game number, the data file and the
// record file whose names equal the game's names but for ASCII case; those
// names are used from then on, so a file that appears later under another
// case is not seen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "runtime/stops.h"

namespace chronofix {

// Two or more names in the directory that are one game file name but for
// case. DOS cannot hold both, so which one is the game is not known.
struct NameClash {
    std::int16_t gameNumber = 0;
    bool dataFile = true;            // else the record file
    std::string gameName;            // as the game writes it: "VNT01.DAT"
    std::vector<std::string> names;  // as the directory has them, in byte order
};

class GameDirectory {
  public:
    // Every game under its own upper-case names, as in a directory where
    // nothing goes by another case.
    GameDirectory();
    // From the names of a directory listing, in any order; the other names
    // are left alone.
    static GameDirectory fromNames(const std::vector<std::string>& names);

    // The name found for game 1 to 255, or the game's own upper-case name
    // when none is there (the presence probe then finds nothing). In a clash
    // it is the first of the clashing names.
    const std::string& dataFileName(std::int16_t gameNumber) const;
    const std::string& recordFileName(std::int16_t gameNumber) const;

    bool clash() const { return !clashes_.empty(); }
    // By game number, the data file before the record file.
    const std::vector<NameClash>& clashes() const { return clashes_; }
    // One line, without a line end, naming the first clash: empty without one.
    std::string clashMessage() const;

    // Set when the directory could not be listed: every name is then the
    // game's own, as though no file were there under another case.
    const platform::SystemError& listingFailure() const { return listingFailure_; }
    // The one made when the listing failed.
    static GameDirectory unlisted(platform::SystemError failure);

  private:
    std::array<std::string, lastGameNumber> dataNames_;
    std::array<std::string, lastGameNumber> recordNames_;
    std::vector<NameClash> clashes_;
    platform::SystemError listingFailure_;
};

// Lists the current directory once.
GameDirectory scanGameDirectory();

}  // namespace chronofix
