// The errno table. Every host error that a file service meets becomes one of
// the failure numbers below, which a text file keeps pending and the failure
// stop turns into the exit code. No host error gives 0 or 1 (the
// console ends with 1 when there is no terminal).
//
//   errno                                   failure number
//   ------------------------------------    ---------------------------------
//   ENOENT                                  2   file not found; 3 when the
//                                               directory of the name is missing
//                                               (failedOnName), and on a create,
//                                               which always means that
//   ENOTDIR, ENAMETOOLONG, ELOOP            3   path not found
//   EMFILE, ENFILE                          4   too many open files
//   EACCES, EPERM, EROFS, EISDIR,
//   ETXTBSY, EBUSY                          5   access denied
//   EBADF                                   6   invalid handle
//   ENOSPC, EDQUOT, EFBIG on a write,
//     a close or a flush to the disk        101 disk write error (disk full)
//   ENOSPC, EDQUOT elsewhere (a create or
//     rename into a full directory)         5   access denied, as a full
//                                               directory is on the PC
//   EIO on a read                           161 read fault
//   EIO on a write, close or flush          160 write fault
//   EIO elsewhere                           162 general failure
//   ENXIO, ENODEV                           152 drive not ready
//   anything else                           162 general failure
#include "platform/errors.h"

#include <cerrno>

namespace chronofix::platform {

namespace {

// The calls whose failure means that written bytes did not reach the disk.
bool writesOut(Call call) {
    return call == Call::write || call == Call::close || call == Call::fsync ||
           call == Call::fdatasync || call == Call::syncRange;
}

int ioErrorNumber(Call call) {
    if (call == Call::read) return 161;
    if (writesOut(call)) return 160;
    return 162;
}

}  // namespace

const char* callName(Call call) {
    auto index = static_cast<std::size_t>(call);
    return index < callNames.size() ? callNames[index] : "?";
}

std::optional<Call> callNamed(std::string_view name) {
    for (std::size_t i = 0; i < callNames.size(); ++i) {
        if (name == callNames[i]) return static_cast<Call>(i);
    }
    return std::nullopt;
}

int failureNumberOf(const SystemError& failure) {
    Call call = failure.call;
    switch (failure.error) {
        case 0:
            return 0;
        case ENOENT:
            return call == Call::create || failure.directoryMissing ? 3 : 2;
        case ENOTDIR:
        case ENAMETOOLONG:
        case ELOOP:
            return 3;
        case EMFILE:
        case ENFILE:
            return 4;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ETXTBSY:
        case EBUSY:
            return 5;
        case EBADF:
            return 6;
        case ENOSPC:
        case EDQUOT:
            return writesOut(call) ? 101 : 5;
        case EFBIG:
            return writesOut(call) ? 101 : 162;
        case EIO:
            return ioErrorNumber(call);
        case ENXIO:
        case ENODEV:
            return 152;
        default:
            return 162;
    }
}

}  // namespace chronofix::platform
