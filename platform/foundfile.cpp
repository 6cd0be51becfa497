// A found file as a value, the same on every system: moved, its handles go
// with it; gone, they are closed (release(), each system's own).
#include "platform/regular.h"

#include <utility>

namespace chronofix::platform {

FoundFile::FoundFile(FoundFile&& other) noexcept {
    *this = std::move(other);
}

namespace {

// What was found of the file, its names and handles aside.
void copyStatus(const FoundFile& from, FoundFile& to) {
    to.identity = from.identity;
    to.mode = from.mode;
    to.owner = from.owner;
    to.group = from.group;
    to.links = from.links;
    to.unwritable = from.unwritable;
    to.openedSize = from.openedSize;
    to.openedSeconds = from.openedSeconds;
    to.openedNanoseconds = from.openedNanoseconds;
}

}  // namespace

FoundFile& FoundFile::operator=(FoundFile&& other) noexcept {
    if (this == &other) return *this;
    (void)release();
    directory = std::exchange(other.directory, currentDirectory);
    base = std::move(other.base);
    name = std::move(other.name);
    copyStatus(other, *this);
    file = std::exchange(other.file, noHandle);
    read = other.read;
    readSum = other.readSum;
    tally = other.tally;
    return *this;
}

FoundFile FoundFile::withoutHandles() const {
    FoundFile place;
    if (directory == currentDirectory) place.base = base;
    place.name = name;
    copyStatus(*this, place);
    return place;
}

FoundFile::~FoundFile() {
    (void)release();
}

}  // namespace chronofix::platform
