// Windows errors as the errno the Linux layer gives for the same condition,
// so that both end with the same failure number (platform/errors.cpp):
//
//   Windows error                                   errno      failure number
//   ---------------------------------------------   --------   ---------------
//   FILE_NOT_FOUND                                  ENOENT     2
//   PATH_NOT_FOUND                                  ENOENT     3 (a directory
//                                                              of the name is
//                                                              missing)
//   INVALID_NAME, BAD_PATHNAME, DIRECTORY,
//     INVALID_DRIVE                                 ENOTDIR    3
//   FILENAME_EXCED_RANGE                            ENAMETOOLONG 3
//   TOO_MANY_OPEN_FILES                             EMFILE     4
//   ACCESS_DENIED, PRIVILEGE_NOT_HELD,
//     CANNOT_MAKE                                   EACCES     5
//   SHARING_VIOLATION, LOCK_VIOLATION, BUSY         EBUSY      5
//   WRITE_PROTECT                                   EROFS      5
//   INVALID_HANDLE                                  EBADF      6
//   DISK_FULL, HANDLE_DISK_FULL                     ENOSPC     101 on a write,
//                                                              else 5
//   FILE_EXISTS, ALREADY_EXISTS                     EEXIST     162
//   NOT_READY                                       ENXIO      152
//   DEV_NOT_EXIST, BAD_UNIT, BAD_NETPATH            ENODEV     152
//   CRC, READ_FAULT, WRITE_FAULT, GEN_FAILURE,
//     IO_DEVICE, SEEK, SECTOR_NOT_FOUND             EIO        161 on a read,
//                                                              160 on a write,
//                                                              else 162
//   BROKEN_PIPE, NO_DATA                            EPIPE      162
//   NO_UNICODE_TRANSLATION                          EILSEQ     162
//   anything else                                   EINVAL     162
#include "platform/windows/native.h"

namespace chronofix::platform {

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return ENOENT;
        case ERROR_INVALID_NAME:
        case ERROR_BAD_PATHNAME:
        case ERROR_DIRECTORY:
        case ERROR_INVALID_DRIVE:
            return ENOTDIR;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        case ERROR_TOO_MANY_OPEN_FILES:
            return EMFILE;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ERROR_CANNOT_MAKE:
            return EACCES;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_BUSY:
            return EBUSY;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_INVALID_HANDLE:
            return EBADF;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_FILE_EXISTS:
        case ERROR_ALREADY_EXISTS:
            return EEXIST;
        case ERROR_NOT_READY:
            return ENXIO;
        case ERROR_DEV_NOT_EXIST:
        case ERROR_BAD_UNIT:
        case ERROR_BAD_NETPATH:
            return ENODEV;
        case ERROR_CRC:
        case ERROR_READ_FAULT:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
        case ERROR_SEEK:
        case ERROR_SECTOR_NOT_FOUND:
            return EIO;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
            return EPIPE;
        case ERROR_NO_UNICODE_TRANSLATION:
            return EILSEQ;
        default:
            return EINVAL;
    }
}

SystemError failureOf(DWORD error, Call call) {
    SystemError failure{errnoOf(error), call};
    failure.directoryMissing = error == ERROR_PATH_NOT_FOUND;
    return failure;
}

// The Windows calls tell a missing directory from a missing file themselves
// (failureOf): nothing more to ask.
SystemError failedOnName(SystemError failure, const std::string&) {
    return failure;
}

}  // namespace chronofix::platform
