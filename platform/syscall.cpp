/*
 * Writes a whole buffer, asking again for the rest after each partial write.
 */
#include "platform/syscall.h"

#include <unistd.h>

namespace chronofix::platform {

SystemError writeAll(int fd, const char* bytes, std::size_t length, const char* path) {
    while (length > 0) {
        CallResult written = systemCall(Call::write, path, [&](Fault fault) {
            // A short-write fault turns 5 into 2; halving 1 would ask for 0 bytes and end in EIO
            // below.
            std::size_t asked = fault.shortWrite && length > 1 ? length / 2 : length;
            return static_cast<long>(::write(fd, bytes, asked));
        });
        if (written.failure) return written.failure;
        // No progress would otherwise loop forever.
        if (written.value == 0) return {EIO, Call::write};
        bytes += written.value;
        length -= static_cast<std::size_t>(written.value);
    }
    return {};
}

}  // namespace chronofix::platform
