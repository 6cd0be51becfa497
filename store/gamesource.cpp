#include "store/gamesource.h"

#include <string>
#include <utility>

#include "runtime/textfile.h"

namespace chronofix {

GameSource::GameSource(GameSource&& other) noexcept : found_(std::move(other.found_)) {
    other.found_ = platform::FoundFile{};
}

GameSource& GameSource::operator=(GameSource&& other) noexcept {
    if (this != &other) {
        (void)platform::releaseFound(found_);
        found_ = std::move(other.found_);
        other.found_ = platform::FoundFile{};
    }
    return *this;
}

GameSource::~GameSource() {
    (void)platform::releaseFound(found_);
}

void GameSource::close() {
    recordIoFailure(platform::failureNumberOf(platform::releaseFound(found_)));
}

}  // namespace chronofix
