/*
 * Builds the benchmark's game files from the game number alone, so the same text can be made again
 * to check what a run left on disk. A seeded generator picks the values of a game, and the day
 * shift is added only after the draws, so texts of one game with different shifts differ in
 * nothing but their daynums. The directory writer stores the unshifted texts.
 */
#include "bench/whole_job/game_directory.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>

#include "tests/support/file_bytes.h"
#include "tests/support/game_text.h"

namespace chronofix::bench {

namespace {

namespace fs = std::filesystem;

const std::array<const char*, 16> names = {
    "Red Baron",   "Marguerite",     "Old Tom", "Kestrel",  "Ivo the Bold", "Zanzibar Jones",
    "Petra",       "Mister Nobody",  "Halvard", "Quince",   "Ada",          "Bartholomew K.",
    "Kit Marlowe", "Grizelda Stone", "Hob",     "The Sysop"};

// Every line of one game, drawn from a generator seeded with the game number.
class GameWriter {
  public:
    GameWriter(int number, int shiftDays) : random_(static_cast<std::uint32_t>(number)) {
        // Three days become 12 quarters.
        shiftQuarters_ = std::int64_t{shiftDays} * 4;
    }

    // One draw per statement, so that the games do not depend on the order
    // in which a compiler evaluates operands.
    std::string text() {
        int players = 2 + draw(5);
        // Days 14000 to 15399; with the next draw added, 56001 quarters stand for daynum 14000.25.
        std::int64_t gameQuarters = 4 * (14000 + draw(1400));
        gameQuarters += draw(4);
        int header = draw(100);  // line 1: a value below 100, the flags of 100 and 10000 added
        header += 100 * draw(2);
        header += 10000 * draw(2);
        game_.header(std::to_string(header));
        game_.gameDaynum(testing::daynumText(gameQuarters + shiftQuarters_));
        for (int p = 1; p <= 6; ++p) player(p, p <= players, gameQuarters);
        game_.gameByte(draw(256));
        for (int t = 1; t <= 42; ++t) {
            int value = draw(40) - 9;
            // Drawn from the present players only, so no territory belongs to an empty slot.
            int owner = 1 + draw(players);
            game_.territory(t, value, owner);
        }
        for (int i = 1; i <= 3; ++i) game_.closingText(i, draw(3) == 0 ? names[draw(16)] : "NONE");
        game_.trailing(draw(4) == 0 ? "99" : "1");
        return game_.text();
    }

  private:
    // A plain remainder gives the same games with every standard library, which
    // std::uniform_int_distribution does not promise. `below` must be above zero.
    int draw(int below) { return static_cast<int>(random_() % static_cast<std::uint32_t>(below)); }

    // A present player moved within a few days of the game; an empty slot
    // keeps daynum 0.0 before the shift.
    void player(int p, bool present, std::int64_t gameQuarters) {
        // Empty slots take no draws, so changing a condition here changes everything drawn after
        // it.
        game_.playerName(p, present ? names[draw(16)] : "");
        game_.playerFlag(p, present && draw(2) == 0);
        // From 10 days before the game's daynum to 1.75 days after it.
        std::int64_t quarters = present ? gameQuarters - 40 + draw(48) : 0;
        game_.playerDaynum(p, testing::daynumText(quarters + shiftQuarters_));
        for (int c = 1; c <= 3; ++c) game_.playerCounter(p, c, present ? draw(300) : 0);
    }

    std::mt19937 random_;
    std::int64_t shiftQuarters_ = 0;
    testing::GameText game_;
};

}  // namespace

std::string gameText(int number, int shiftDays) {
    // A new writer restarts the generator; a second text() on one writer would go on drawing.
    return GameWriter(number, shiftDays).text();
}

bool hasRecordFile(int number) {
    return number % 3 == 0;
}

std::string dataFileName(int number) {
    char name[16];
    // Two digits are the least, not the most: game 7 gives VNT07.DAT, game 255 gives VNT255.DAT.
    std::snprintf(name, sizeof name, "VNT%02d.DAT", number);
    return name;
}

std::string recordFileName(int number) {
    char name[16];
    std::snprintf(name, sizeof name, "VNT%02d.REC", number);
    return name;
}

bool writeGameDirectory(const fs::path& directory) {
    std::error_code error;
    fs::remove_all(directory, error);
    // Creation also returns false when the directory still exists, so a failed removal ends here.
    if (!fs::create_directories(directory, error)) {
        std::fprintf(stderr, "cannot create %s: %s\n", directory.c_str(), error.message().c_str());
        return false;
    }
    for (int number = 1; number <= gameCount; ++number) {
        bool written = testing::writeFile(directory / dataFileName(number), gameText(number, 0)) &&
                       (!hasRecordFile(number) ||
                        testing::writeFile(directory / recordFileName(number), "record\r\n"));
        if (!written) {
            std::fprintf(stderr, "cannot write game %d in %s\n", number, directory.c_str());
            return false;
        }
    }
    // syncfs needs an open descriptor on the file system it flushes.
    int fd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool flushed = fd >= 0 && ::syncfs(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!flushed) std::perror("syncfs");
    return flushed;
}

}  // namespace chronofix::bench
