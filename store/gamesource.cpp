#include "store/gamesource.h"

#include <string>
#include <utility>

#include "runtime/textfile.h"
#include "store/refusals.h"

namespace chronofix {

GameSource::GameSource(GameSource&& other) noexcept : found_(std::move(other.found_)) {
    other.found_ = platform::FoundFile{};
}

GameSource& GameSource::operator=(GameSource&& other) noexcept {
    if (this != &other) {
        found_ = std::move(other.found_);
        other.found_ = platform::FoundFile{};
    }
    return *this;
}

GameSource::~GameSource() = default;

void GameSource::open(std::string_view name) {
    found_ = platform::FoundFile{};
    if (platform::SystemError failure = platform::openRegular(std::string(name), found_)) {
        recordRefusal(failure, name);
    }
}

void GameSource::close() {
    recordIoFailure(platform::failureNumberOf(found_.release()));
}

}  // namespace chronofix
