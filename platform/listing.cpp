// A directory listing over opendir and readdir, every step through
// systemCall. readdir tells the end of the listing from a failure only by
// errno, so errno is cleared before each entry is read.
#include "platform/listing.h"

#include <dirent.h>
#include <cerrno>
#include <string_view>

#include "platform/syscall.h"

namespace chronofix::platform {

namespace {

CallResult openListing(const std::string& directory, DIR*& listing) {
    return callOn(Call::listDirectory, directory, [&] {
        listing = ::opendir(directory.c_str());
        return listing != nullptr ? 0 : -1;
    });
}

// `entry` is nullptr at the end of the listing.
CallResult readEntry(const std::string& directory, DIR* listing, const dirent*& entry) {
    return callOn(Call::listDirectory, directory, [&] {
        errno = 0;
        entry = ::readdir(listing);
        return entry != nullptr || errno == 0 ? 0 : -1;
    });
}

// The stream is gone whatever closedir reports, so it is never called twice;
// a close failed by the seam still gives the stream back.
CallResult closeListing(const std::string& directory, DIR* listing) {
    bool closed = false;
    CallResult result = callOn(
        Call::listDirectory, directory,
        [&] {
            closed = true;
            return ::closedir(listing);
        },
        OnInterrupt::done);
    if (!closed) (void)::closedir(listing);
    return result;
}

bool isSelfOrParent(std::string_view name) {
    return name == "." || name == "..";
}

SystemError readAll(const std::string& directory, DIR* listing, std::vector<std::string>& names) {
    for (;;) {
        const dirent* entry = nullptr;
        if (SystemError failure = readEntry(directory, listing, entry).failure) return failure;
        if (entry == nullptr) return {};
        if (!isSelfOrParent(entry->d_name)) names.emplace_back(entry->d_name);
    }
}

// The directory itself is what is missing, not a file in it.
SystemError asMissingDirectory(SystemError failure) {
    if (failure.error == ENOENT || failure.error == ENOTDIR) failure.directoryMissing = true;
    return failure;
}

}  // namespace

SystemError listDirectory(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    DIR* listing = nullptr;
    if (SystemError failure = openListing(directory, listing).failure)
        return asMissingDirectory(failure);
    SystemError failure = readAll(directory, listing, names);
    SystemError closing = closeListing(directory, listing).failure;
    if (!failure) failure = closing;
    if (failure) names.clear();
    return failure;
}

}  // namespace chronofix::platform
