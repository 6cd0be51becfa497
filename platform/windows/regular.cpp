// Regular files found and opened by name over Win32. Windows names need no
// walk: a name is opened as it is, `/` and `\` alike, and the found file is
// known by its name in the current directory (its base is the whole name).
// Links, junctions and other reparse points are not followed yet: a name
// that is one is refused (ELOOP, path not found), never opened through.
// Every file is opened with all three sharing modes, so that no open of
// ours refuses the door or another program theirs.
#include <sys/stat.h>

#include <utility>

#include "platform/ownfile.h"
#include "platform/primitives.h"
#include "platform/regular.h"
#include "platform/windows/native.h"

namespace chronofix::platform {

namespace {

constexpr DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

SystemError notRegularFailure(Call call) {
    SystemError failure{EISDIR, call};
    failure.refusal = Refusal::notRegular;
    return failure;
}

SystemError replacedFailure(Call call) {
    SystemError failure{ESTALE, call};
    failure.refusal = Refusal::replaced;
    return failure;
}

// `name` opened with `access` (0: its attributes only), never through a
// reparse point and never a device's reserved name.
SystemError openName(const std::string& name, Call call, DWORD access, HANDLE& handle) {
    handle = INVALID_HANDLE_VALUE;
    if (isReservedDeviceName(name)) return notRegularFailure(call);
    std::wstring wide;
    if (!wideName(name, wide)) return {ENOENT, call};
    return windowsCall(call, name.c_str(), [&](Fault) {
        handle = ::CreateFileW(wide.c_str(), access | FILE_READ_ATTRIBUTES, shareAll, nullptr,
                               OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
        return handle != INVALID_HANDLE_VALUE;
    });
}

SystemError informationOf(HANDLE handle, const std::string& name,
                          BY_HANDLE_FILE_INFORMATION& info) {
    return windowsCall(Call::status, name.c_str(),
                       [&](Fault) { return ::GetFileInformationByHandle(handle, &info) != 0; });
}

void closeQuietly(HANDLE handle) {
    if (handle != INVALID_HANDLE_VALUE) (void)closeHandle(handleOf(handle));
}

// The status of `name` from one open of its attributes; a reparse point is
// told as a link.
SystemError lookUpName(const std::string& name, FileStatus& status) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (SystemError failure = openName(name, Call::lookup, 0, handle)) return failure;
    BY_HANDLE_FILE_INFORMATION info{};
    SystemError failure = informationOf(handle, name, info);
    if (!failure) status = statusFrom(info);
    if (!failure && ::GetFileType(handle) != FILE_TYPE_DISK) status.kind = FileStatus::Kind::other;
    SystemError closed = closeHandle(handleOf(handle));
    return failure ? failure : closed;
}

void takeStatus(FoundFile& found, const FileStatus& status) {
    found.identity = status.identity;
    found.mode = S_IFREG | status.permissions;
    found.owner = status.owner;
    found.group = status.group;
    found.links = status.links;
}

SystemError refusedKind(const FileStatus& status, Call call) {
    if (status.kind == FileStatus::Kind::link) return {ELOOP, Call::resolve};
    if (!status.regular()) return notRegularFailure(call);
    return {};
}

// The status of the open `found.file`, which must be the file found, and the
// version it is read in, nothing read yet.
SystemError takeOpenedStatus(FoundFile& found, bool& gone) {
    BY_HANDLE_FILE_INFORMATION info{};
    SystemError failure = informationOf(nativeOf(found.file), found.name, info);
    if (failure) return failure;
    const FileStatus status = statusFrom(info);
    if (!status.regular() || status.identity != found.identity)
        return replacedFailure(Call::openRead);
    takeStatus(found, status);
    gone = status.links == 0;
    found.openedSize = status.size;
    found.openedSeconds = status.seconds;
    found.openedNanoseconds = status.nanoseconds;
    found.read = {};
    found.readSum = {};
    return {};
}

SystemError openForReading(FoundFile& found) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (SystemError failure = openName(found.name, Call::openRead, GENERIC_READ, handle))
        return failure;
    found.file = handleOf(handle);
    bool gone = false;
    SystemError failure = takeOpenedStatus(found, gone);
    if (failure) {
        closeQuietly(handle);
        found.file = noHandle;
    }
    return failure;
}

}  // namespace

FileStatus statusFrom(const BY_HANDLE_FILE_INFORMATION& info) {
    FileStatus status;
    const DWORD attributes = info.dwFileAttributes;
    status.kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? FileStatus::Kind::link
                  : (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0   ? FileStatus::Kind::directory
                                                                   : FileStatus::Kind::regular;
    status.identity = {
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    // No mode on Windows: the read-only attribute is the one permission a
    // file carries of itself (its ACL is asked by askAccess).
    status.permissions = (attributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0644;
    status.owner = runOwner;
    status.group = runOwner;
    status.links = info.nNumberOfLinks;
    status.size = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) |
                                            info.nFileSizeLow);
    // FILETIME counts 100 ns from 1601; the status counts from 1970.
    const std::uint64_t ticks =
        (static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
        info.ftLastWriteTime.dwLowDateTime;
    constexpr std::uint64_t ticksTo1970 = 116444736000000000ULL;
    const std::int64_t since1970 = static_cast<std::int64_t>(ticks - ticksTo1970);
    status.seconds = since1970 / 10000000;
    status.nanoseconds = (since1970 % 10000000) * 100;
    return status;
}

SystemError findRegular(const std::string& name, FoundFile& found) {
    found = FoundFile{};
    found.name = name;
    found.base = name;
    FileStatus status;
    if (SystemError failure = lookUpName(name, status)) return failure;
    if (SystemError refused = refusedKind(status, Call::lookup)) return refused;
    takeStatus(found, status);
    return {};
}

SystemError openRegular(const std::string& name, FoundFile& found) {
    if (SystemError failure = findRegular(name, found)) return failure;
    return openForReading(found);
}

// Nothing here reads a game yet: the name is looked at, nothing opened.
SystemError openListed(const std::string& name, FoundFile& found) {
    return findRegular(name, found);
}

SystemError openFound(const FoundFile& at, FoundFile& opened) {
    opened = FoundFile{};
    opened.name = at.name;
    opened.base = at.name;
    opened.identity = at.identity;
    opened.unwritable = at.unwritable;
    return openForReading(opened);
}

SystemError readAgain(FoundFile& found, bool& gone) {
    SystemError failure = takeOpenedStatus(found, gone);
    found.tally = true;
    return failure;
}

// Nothing held for a directory: the name alone finds the file again.
void leaveDirectory(FoundFile& found) {
    found.base.clear();
}

// Whether the system lets this run read, and write, the file: asked by an
// open for both (or for reading alone), closed at once, nothing read or
// written. A sharing violation comes after the access check has passed:
// another program holds the file without sharing it, and it is this run's
// to write all the same.
SystemError askAccess(FoundFile& found) {
    HANDLE handle = INVALID_HANDLE_VALUE;
    found.unwritable = openName(found.name, Call::access, GENERIC_READ | GENERIC_WRITE, handle);
    if (found.unwritable.error == EBUSY) found.unwritable = {};
    closeQuietly(handle);
    if (!found.unwritable) return {};
    SystemError failure = openName(found.name, Call::access, GENERIC_READ, handle);
    closeQuietly(handle);
    return failure.error == EBUSY ? SystemError{} : failure;
}

SystemError findRecordFile(const std::string& name, FoundFile& found, bool& isLink) {
    found = FoundFile{};
    found.name = name;
    found.base = name;
    isLink = false;
    FileStatus status;
    if (SystemError failure = lookUpName(name, status)) return failure;
    if (status.kind == FileStatus::Kind::link) {
        isLink = true;
        return {};
    }
    if (!status.regular()) return notRegularFailure(Call::lookup);
    takeStatus(found, status);
    return {};
}

SystemError FoundFile::release() {
    SystemError failure;
    if (file != noHandle) failure = closeHandle(file);
    file = noHandle;
    return failure;
}

// ==== The primitives a look at the directory needs ==============================================
// Only names in the current directory: the Windows layer opens no directory
// handles yet.
SystemError lookUpAt(Handle directory, const std::string& name, FileStatus& status) {
    if (directory != currentDirectory) return {EBADF, Call::lookup};
    return lookUpName(name, status);
}

SystemError statusOf(Handle handle, const std::string& path, FileStatus& status) {
    BY_HANDLE_FILE_INFORMATION info{};
    SystemError failure = informationOf(nativeOf(handle), path, info);
    if (!failure) status = statusFrom(info);
    return failure;
}

SystemError openReadingAt(Handle directory, const std::string& name, Handle& handle) {
    handle = noHandle;
    if (directory != currentDirectory) return {EBADF, Call::openRead};
    HANDLE opened = INVALID_HANDLE_VALUE;
    if (SystemError failure = openName(name, Call::openRead, GENERIC_READ, opened)) return failure;
    BY_HANDLE_FILE_INFORMATION info{};
    SystemError failure = informationOf(opened, name, info);
    if (!failure && statusFrom(info).kind == FileStatus::Kind::link)
        failure = {ELOOP, Call::openRead};
    if (failure) {
        closeQuietly(opened);
        return failure;
    }
    handle = handleOf(opened);
    return {};
}

SystemError closeNamed(Handle handle, const std::string& path) {
    return windowsCall(Call::close, path.c_str(),
                       [&](Fault) { return ::CloseHandle(nativeOf(handle)) != 0; });
}

SystemError readAt(Handle handle, const std::string& path, void* bytes, std::size_t count,
                   std::uint64_t offset, std::size_t& got) {
    int read = 0;
    const int asked = count > (1u << 30) ? 1 << 30 : static_cast<int>(count);
    SystemError failure =
        readBlockAt(handle, static_cast<std::uint8_t*>(bytes), asked, offset, path, read);
    got = static_cast<std::size_t>(read);
    return failure;
}

// ==== The run's own small files =================================================================
SystemError readOwnFile(const std::string& name, std::size_t bound, OwnFile& file) {
    file = OwnFile{};
    HANDLE handle = INVALID_HANDLE_VALUE;
    SystemError failure = openName(name, Call::openRead, GENERIC_READ, handle);
    if (failure.error == ENOENT) return {};
    if (failure.refusal == Refusal::notRegular) {
        file.kind = OwnFile::Kind::other;
        return {};
    }
    if (failure) return failure;
    BY_HANDLE_FILE_INFORMATION info{};
    failure = informationOf(handle, name, info);
    if (!failure) {
        const FileStatus status = statusFrom(info);
        file.kind = status.kind == FileStatus::Kind::link ? OwnFile::Kind::link
                    : !status.regular() || ::GetFileType(handle) != FILE_TYPE_DISK
                        ? OwnFile::Kind::other
                    : static_cast<std::uint64_t>(status.size) > bound ? OwnFile::Kind::tooLarge
                                                                      : OwnFile::Kind::regular;
        file.owner = status.owner;
        file.links = status.links;
    }
    if (!failure && file.kind == OwnFile::Kind::regular) {
        // At most `bound` bytes and one more, which tells a file that grew.
        std::string bytes(bound + 1, '\0');
        std::size_t got = 0;
        while (!failure && got < bytes.size()) {
            int read = 0;
            failure =
                readBlock(handleOf(handle), reinterpret_cast<std::uint8_t*>(bytes.data() + got),
                          static_cast<int>(bytes.size() - got), read);
            if (read == 0) break;
            got += static_cast<std::size_t>(read);
        }
        if (got > bound) {
            file.kind = OwnFile::Kind::tooLarge;
        } else {
            file.content = bytes.substr(0, got);
        }
    }
    SystemError closed = closeHandle(handleOf(handle));
    return failure ? failure : closed;
}

// Windows has no sticky directories: whether the file may be replaced is the
// directory's access list's to say, when the replacement is made.
SystemError mayReplaceOwnFile(OwnerId, bool& may) {
    may = true;
    return {};
}

bool entryPresent(const std::string& name) {
    FileStatus status;
    return !lookUpName(name, status);
}

}  // namespace chronofix::platform
