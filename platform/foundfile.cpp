// A found file as a value, the same on every system: moved, its handles go
// with it; gone, they are closed (release(), each system's own).
#include "platform/regular.h"

#include <utility>

namespace chronofix::platform {

FoundFile::FoundFile(FoundFile&& other) noexcept {
    *this = std::move(other);
}

FoundFile& FoundFile::operator=(FoundFile&& other) noexcept {
    if (this == &other) return *this;
    (void)release();
    directory = std::exchange(other.directory, currentDirectory);
    base = std::move(other.base);
    name = std::move(other.name);
    identity = other.identity;
    mode = other.mode;
    owner = other.owner;
    group = other.group;
    links = other.links;
    unwritable = other.unwritable;
    file = std::exchange(other.file, noHandle);
    openedSize = other.openedSize;
    openedSeconds = other.openedSeconds;
    openedNanoseconds = other.openedNanoseconds;
    read = other.read;
    readSum = other.readSum;
    tally = other.tally;
    return *this;
}

FoundFile FoundFile::withoutHandles() const {
    FoundFile place;
    if (directory == currentDirectory) place.base = base;
    place.name = name;
    place.identity = identity;
    place.mode = mode;
    place.owner = owner;
    place.group = group;
    place.links = links;
    place.unwritable = unwritable;
    place.openedSize = openedSize;
    place.openedSeconds = openedSeconds;
    place.openedNanoseconds = openedNanoseconds;
    return place;
}

FoundFile::~FoundFile() {
    (void)release();
}

}  // namespace chronofix::platform
