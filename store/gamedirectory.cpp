/*
 * Matches the names of a directory listing to the fixed set of game files, whatever their case,
 * and keeps one name for each. scanGameDirectory lists once, has fromNames choose the names and
 * record clashes, then has noteRegular mark the data files listed as regular; that order matters,
 * because noteRegular looks only at names fromNames has settled. If the listing fails, unlisted
 * leaves the constructor's names in place, all still marked as listed. Lookups go by game number
 * through checked indexing, so a number out of range throws.
 */
#include "store/gamedirectory.h"

#include <algorithm>
#include <map>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/directory.h"
#include "platform/names.h"
#include "store/gamefiles.h"

namespace chronofix {

namespace {

enum class Kind { data, record };

struct NamedFile {
    std::int16_t gameNumber;
    Kind kind;
};

// Case as DOS folds it: ASCII letters only, whatever the locale.
std::string inUpperCase(std::string name) {
    for (char& c : name) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return name;
}

// The game file an upper-case name is, if any: "VNT", the game number as
// its file names write it, ".DAT" or ".REC". Only the game's own spelling of
// the number counts (the name is made again from it and compared), so a
// directory of many other names costs a few compares a name.
std::optional<NamedFile> gameFileNamed(std::string_view upper) {
    constexpr std::string_view stem = "VNT";
    // The 6 is two digits and a four-character extension, the shortest a game file name has after
    // the stem. It also keeps the substr calls below within the name.
    if (upper.size() < stem.size() + 6 || !upper.starts_with(stem)) return std::nullopt;
    const std::string_view extension = upper.substr(upper.size() - 4);
    // Provisional: anything that is not ".DAT" is taken for a record until the next line turns
    // other extensions away.
    const Kind kind = extension == ".DAT" ? Kind::data : Kind::record;
    if (extension != ".DAT" && extension != ".REC") return std::nullopt;
    const std::string_view digits = upper.substr(stem.size(), upper.size() - stem.size() - 4);
    // Three digits at most keep the sum below at 999 or less, so it cannot overflow.
    if (digits.size() > 3) return std::nullopt;
    int number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        number = number * 10 + (c - '0');
    }
    if (number < 1 || number > lastGameNumber) return std::nullopt;
    const auto gameNumber = static_cast<std::int16_t>(number);
    const std::string canonical =
        kind == Kind::data ? gameDataFileName(gameNumber) : gameRecordFileName(gameNumber);
    // "VNT001.DAT" gives number 1, whose name is "VNT01.DAT", so it is no game file here.
    if (canonical != upper) return std::nullopt;
    return NamedFile{gameNumber, kind};
}

// Games count from 1 and the arrays from 0. Game 0 wraps to a huge index, which at() refuses.
std::size_t indexOf(std::int16_t gameNumber) {
    return static_cast<std::size_t>(gameNumber - 1);
}

}  // namespace

GameDirectory::GameDirectory() {
    // fromNames later replaces these defaults where the listing has a file, and reports them as
    // the game's own spelling in a clash.
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        dataNames_[indexOf(n)] = gameDataFileName(n);
        recordNames_[indexOf(n)] = gameRecordFileName(n);
    }
}

GameDirectory GameDirectory::fromNames(const std::vector<std::string>& names) {
    // The names found for each game file, the data file before the record
    // file within a game, so that the clashes come out in that order.
    std::vector<std::vector<std::string>> found(2 * static_cast<std::size_t>(lastGameNumber));
    // Each game has two places: the record file of game 3 goes to 2 * 2 + 1 = 5. The loop further
    // down turns it back: 5 / 2 + 1 = 3, and an odd place is a record.
    for (const std::string& name : names) {
        if (const std::optional<NamedFile> file = gameFileNamed(inUpperCase(name))) {
            found[2 * indexOf(file->gameNumber) + (file->kind == Kind::data ? 0 : 1)].push_back(
                name);
        }
    }
    GameDirectory directory;
    // A new GameFile starts as listed, which suits a directory that could not be read. Here the
    // listing is known, so all are cleared and only those found are set again.
    for (GameFile& file : directory.dataFiles_) file.listed = false;
    for (GameFile& file : directory.recordFiles_) file.listed = false;
    for (std::size_t at = 0; at < found.size(); ++at) {
        std::vector<std::string>& spellings = found[at];
        if (spellings.empty()) continue;
        // Makes the choice independent of the listing's order. Capitals come first in byte order,
        // so VNT01.DAT is taken before vnt01.dat.
        std::sort(spellings.begin(), spellings.end());
        const auto gameNumber = static_cast<std::int16_t>(at / 2 + 1);
        const bool data = at % 2 == 0;
        std::string& slot = data ? directory.dataNames_[indexOf(gameNumber)]
                                 : directory.recordNames_[indexOf(gameNumber)];
        (data ? directory.dataFile(gameNumber) : directory.recordFile(gameNumber)).listed = true;
        // Must come before the slot is overwritten: `slot` still holds the game's own spelling,
        // which the clash keeps as its gameName.
        if (spellings.size() > 1) directory.clashes_.push_back({gameNumber, data, slot, spellings});
        slot = spellings.front();
    }
    return directory;
}

GameDirectory GameDirectory::unlisted(platform::SystemError failure) {
    GameDirectory directory;
    directory.listingFailure_ = failure;
    return directory;
}

const std::string& GameDirectory::dataFileName(std::int16_t gameNumber) const {
    return dataNames_.at(indexOf(gameNumber));
}

const std::string& GameDirectory::recordFileName(std::int16_t gameNumber) const {
    return recordNames_.at(indexOf(gameNumber));
}

void GameDirectory::noteRegular(const std::vector<std::string>& names,
                                const std::vector<bool>& regular) {
    // The keys are views into dataNames_, which stays unchanged while the map lives.
    std::map<std::string_view, std::int16_t> listedData;
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        if (dataFile(n).listed) listedData.emplace(dataFileName(n), n);
    }
    for (std::size_t i = 0; i < names.size() && i < regular.size(); ++i) {
        // Matched by exact spelling, so in a clash only the chosen name can mark the game as
        // regular. Record files are not marked.
        auto data = listedData.find(names[i]);
        if (regular[i] && data != listedData.end()) dataFile(data->second).listedRegular = true;
    }
}

void GameDirectory::letGoOfOpened() {
    // Each handle is swapped for noHandle as it is closed, so a second call closes nothing twice.
    // Only data files are gone through.
    for (GameFile& file : dataFiles_) {
        if (file.found.file == platform::noHandle) continue;
        // Only read from: its close changes nothing.
        (void)platform::closeHandle(std::exchange(file.found.file, platform::noHandle));
    }
}

const GameFile& GameDirectory::dataFile(std::int16_t gameNumber) const {
    return dataFiles_.at(indexOf(gameNumber));
}

const GameFile& GameDirectory::recordFile(std::int16_t gameNumber) const {
    return recordFiles_.at(indexOf(gameNumber));
}

GameFile& GameDirectory::dataFile(std::int16_t gameNumber) {
    return dataFiles_.at(indexOf(gameNumber));
}

GameFile& GameDirectory::recordFile(std::int16_t gameNumber) {
    return recordFiles_.at(indexOf(gameNumber));
}

std::string GameDirectory::clashMessage() const {
    if (clashes_.empty()) return {};
    const NameClash& first = clashes_.front();
    return stderrLine::nameClash(first.names, first.dataFile, first.gameNumber);
}

GameDirectory scanGameDirectory() {
    std::vector<std::string> names;
    std::vector<bool> regular;
    if (platform::SystemError failure = platform::listDirectory(".", names, regular))
        return GameDirectory::unlisted(failure);
    GameDirectory games = GameDirectory::fromNames(names);
    // `names` and `regular` are paired by index, so they must still be in listing order; fromNames
    // sorts only its own copies.
    games.noteRegular(names, regular);
    return games;
}

}  // namespace chronofix
