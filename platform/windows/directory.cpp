// The names in a directory (FindFirstFileExW), and the working directory.
#include "platform/directory.h"

#include <vector>

#include "platform/windows/native.h"

namespace chronofix::platform {

namespace {

// A directory that is missing, or a name that is no directory, fails with
// the path-not-found failure of a missing directory, as on Linux.
SystemError asMissingDirectory(SystemError failure) {
    if (failure.error == ENOENT || failure.error == ENOTDIR) failure.directoryMissing = true;
    return failure;
}

}  // namespace

// Every name but "." and "..", in the order the system gives them; the names
// are Windows' own, whose case the file system keeps but does not tell apart
// (the scan compares game names without case on every system). Each step
// (the open with the first entry, every further entry, the close) is one
// Call::listDirectory.
SystemError listDirectory(const std::string& directory, std::vector<std::string>& names) {
    names.clear();
    std::wstring pattern;
    if (!wideName(directory, pattern)) return asMissingDirectory({ENOENT, Call::listDirectory});
    pattern += L"\\*";
    WIN32_FIND_DATAW entry{};
    HANDLE listing = INVALID_HANDLE_VALUE;
    SystemError failure = windowsCall(Call::listDirectory, directory.c_str(), [&](Fault) {
        listing = ::FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &entry,
                                     FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
        return listing != INVALID_HANDLE_VALUE;
    });
    // A directory without a single name (a drive's root) has no first entry.
    if (failure.error == ENOENT && !failure.directoryMissing) return {};
    if (failure) return asMissingDirectory(failure);
    std::vector<std::string> found;
    for (bool more = true; more;) {
        const std::wstring_view name = entry.cFileName;
        if (name != L"." && name != L"..") found.push_back(narrowName(entry.cFileName));
        failure = windowsCall(Call::listDirectory, directory.c_str(), [&](Fault) {
            if (::FindNextFileW(listing, &entry)) return true;
            more = false;
            return ::GetLastError() == ERROR_NO_MORE_FILES;
        });
        if (failure) break;
    }
    SystemError closed = windowsCall(Call::listDirectory, directory.c_str(),
                                     [&](Fault) { return ::FindClose(listing) != 0; });
    if (!failure) failure = closed;
    if (!failure) names = std::move(found);
    return failure;
}

// Nothing here opens a game at the scan: no name is told regular.
SystemError listDirectory(const std::string& directory, std::vector<std::string>& names,
                          std::vector<bool>& regular) {
    SystemError failure = listDirectory(directory, names);
    regular.assign(names.size(), false);
    return failure;
}

int changeDirectory(const std::string& path) {
    std::wstring wide;
    if (!wideName(path, wide)) return ENOENT;
    if (isReservedDeviceName(path)) return ENOTDIR;
    return windowsCall(Call::changeDirectory, path.c_str(),
                       [&](Fault) { return ::SetCurrentDirectoryW(wide.c_str()) != 0; })
        .error;
}

std::string workingDirectory() {
    const DWORD needed = ::GetCurrentDirectoryW(0, nullptr);
    if (needed == 0) return ".";
    std::wstring name(needed, L'\0');
    if (::GetCurrentDirectoryW(needed, name.data()) == 0) return ".";
    return narrowName(name.c_str());
}

// No directory handles yet: the one directory is the current one.
std::string pathOfDirectory(Handle directory) {
    return directory == currentDirectory ? workingDirectory() : std::string();
}

}  // namespace chronofix::platform
