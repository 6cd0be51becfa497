#include "store/gamedirectory.h"

#include <algorithm>
#include <map>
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

// Every game file name, upper case, with the file it names.
std::map<std::string, NamedFile> gameFileNames() {
    std::map<std::string, NamedFile> table;
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        table.emplace(gameDataFileName(n), NamedFile{n, Kind::data});
        table.emplace(gameRecordFileName(n), NamedFile{n, Kind::record});
    }
    return table;
}

std::size_t indexOf(std::int16_t gameNumber) {
    return static_cast<std::size_t>(gameNumber - 1);
}

}  // namespace

GameDirectory::GameDirectory() {
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        dataNames_[indexOf(n)] = gameDataFileName(n);
        recordNames_[indexOf(n)] = gameRecordFileName(n);
    }
}

GameDirectory GameDirectory::fromNames(const std::vector<std::string>& names) {
    // The names found for each game file, keyed by data file before record
    // file within a game, so that the clashes come out in that order.
    const std::map<std::string, NamedFile> gameFiles = gameFileNames();
    std::map<std::pair<std::int16_t, Kind>, std::vector<std::string>> found;
    for (const std::string& name : names) {
        auto file = gameFiles.find(inUpperCase(name));
        if (file != gameFiles.end())
            found[{file->second.gameNumber, file->second.kind}].push_back(name);
    }
    GameDirectory directory;
    for (GameFile& file : directory.dataFiles_) file.listed = false;
    for (GameFile& file : directory.recordFiles_) file.listed = false;
    for (auto& [file, spellings] : found) {
        std::sort(spellings.begin(), spellings.end());
        auto [gameNumber, kind] = file;
        std::string& slot = kind == Kind::data ? directory.dataNames_[indexOf(gameNumber)]
                                               : directory.recordNames_[indexOf(gameNumber)];
        (kind == Kind::data ? directory.dataFile(gameNumber) : directory.recordFile(gameNumber))
            .listed = true;
        if (spellings.size() > 1)
            directory.clashes_.push_back({gameNumber, kind == Kind::data, slot, spellings});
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
    std::map<std::string_view, std::int16_t> listedData;
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        if (dataFile(n).listed) listedData.emplace(dataFileName(n), n);
    }
    for (std::size_t i = 0; i < names.size() && i < regular.size(); ++i) {
        auto data = listedData.find(names[i]);
        if (regular[i] && data != listedData.end()) dataFile(data->second).listedRegular = true;
    }
}

void GameDirectory::letGoOfOpened() {
    // Only read from: their closes change nothing.
    for (GameFile& file : dataFiles_) (void)file.opened.release();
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
    games.noteRegular(names, regular);
    return games;
}

}  // namespace chronofix
