// The game files of the current directory, found once at the start of a run:
// their names, and what the one scan (store/startchecks.h) saw under them. The game is a DOS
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
#include "platform/regular.h"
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

// What the scan saw under one game file's name. A pass opens the file again
// by what was found (platform/regular.h openFound), never by its name, and
// takes it only while it is the very file found here.
struct GameFile {
    // The listing holds a name of it: only such a name is looked up. Every
    // name is, when the directory could not be listed.
    bool listed = true;
    // The listing said it was a regular file: the scan may open it to look.
    bool listedRegular = false;
    bool present = false;  // a regular file, or for a record file a symbolic link
    bool link = false;     // a record file that is a symbolic link: it is removed as one
    // Why this run may not read the file (EACCES, say); none when it may. Set
    // for a data file that could not even be looked up for want of
    // permission too (then not present): a game this run cannot read.
    platform::SystemError unreadable;
    // Where it is, as it was: directory, base, identity, owner, group, mode,
    // links. A game data file the scan opened to take its status is still
    // open in `found.file`, for the door check and the passes to take
    // (noHandle when it was not opened, or was let go of).
    platform::FoundFile found;
};

class GameDirectory {
  public:
    // Every game under its own upper-case names, as in a directory that could
    // not be listed: every name is then looked up.
    GameDirectory();
    // From the names of a directory listing, in any order; the other names
    // are left alone.
    static GameDirectory fromNames(const std::vector<std::string>& names);

    // The name found for game 1 to 255, or the game's own upper-case name
    // when none is there (the presence probe then finds nothing). In a clash
    // it is the first of the clashing names.
    const std::string& dataFileName(std::int16_t gameNumber) const;
    const std::string& recordFileName(std::int16_t gameNumber) const;

    // What the scan saw, for game 1 to 255 (nothing before it).
    // Notes the game data files that the listing (`names`, each with
    // whether it told a regular file) said were regular files.
    void noteRegular(const std::vector<std::string>& names, const std::vector<bool>& regular);
    // Closes what the scan left open (`found.file` of the data files).
    void letGoOfOpened();
    const GameFile& dataFile(std::int16_t gameNumber) const;
    const GameFile& recordFile(std::int16_t gameNumber) const;
    GameFile& dataFile(std::int16_t gameNumber);
    GameFile& recordFile(std::int16_t gameNumber);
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

    // The handle ceiling as the scan read it (lookUpGameFiles): the handles
    // it keeps open, and the passes', are kept below its half.
    int handleCeiling() const { return handleCeiling_; }
    void noteHandleCeiling(int ceiling) { handleCeiling_ = ceiling; }

  private:
    std::array<std::string, lastGameNumber> dataNames_;
    std::array<std::string, lastGameNumber> recordNames_;
    std::vector<GameFile> dataFiles_ = std::vector<GameFile>(lastGameNumber);
    std::vector<GameFile> recordFiles_ = std::vector<GameFile>(lastGameNumber);
    std::vector<NameClash> clashes_;
    platform::SystemError listingFailure_;
    int handleCeiling_ = 0;
};

// Lists the current directory once.
GameDirectory scanGameDirectory();

}  // namespace chronofix
