#include "platform/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <cerrno>

#include "platform/files.h"
#include "platform/syscall.h"

namespace chronofix::platform {

SystemError lockCurrentDirectory(bool& heldElsewhere) {
    heldElsewhere = false;
    CallResult opened = systemCall(Call::openDirectory, ".", [&](Fault) {
        return static_cast<long>(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    });
    if (opened.failure) return opened.failure;
    const int fd = static_cast<int>(opened.value);
    SystemError failure = systemCall(Call::lock, ".", [&](Fault) {
                              return static_cast<long>(::flock(fd, LOCK_EX | LOCK_NB));
                          }).failure;
    if (failure) {
        heldElsewhere = failure.error == EWOULDBLOCK;
        (void)closeHandle(fd);
    }
    // On success the handle stays open, unnamed, until the process ends: the
    // lock goes with it, however the run ends.
    return failure;
}

}  // namespace chronofix::platform
