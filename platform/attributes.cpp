#include "platform/attributes.h"

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

#include "platform/syscall.h"

namespace chronofix::platform {

namespace {

// Makes `syscall` (a callable returning 0 or more, or -1 with errno) through
// the seam.
template <typename Syscall>
CallResult callOn(Call call, const std::string& path, Syscall syscall) {
    return systemCall(call, path.c_str(), [&](Fault) { return static_cast<long>(syscall()); });
}

// Every extended attribute of the source, the access control list among them.
SystemError copyExtendedAttributes(const FoundFile& source, Handle to, const std::string& path) {
    std::vector<char> names(4096);
    CallResult listed = callOn(Call::attributes, path, [&] {
        return ::flistxattr(source.file, names.data(), names.size());
    });
    if (listed.failure.error == ENOTSUP) return {};  // a file system without them
    if (listed.failure) return listed.failure;
    std::vector<char> value(65536);
    for (long at = 0; at < listed.value;) {
        const char* name = names.data() + at;
        at += static_cast<long>(std::char_traits<char>::length(name)) + 1;
        CallResult got = callOn(Call::attributes, path, [&] {
            return ::fgetxattr(source.file, name, value.data(), value.size());
        });
        if (got.failure) return got.failure;
        SystemError set =
            callOn(Call::attributes, path, [&] {
                return ::fsetxattr(to, name, value.data(), static_cast<std::size_t>(got.value), 0);
            }).failure;
        if (set) return set;
    }
    return {};
}

}  // namespace

// Owner first (a change of owner clears the setuid and setgid bits), then the
// extended attributes, then the whole mode. Only root may give a file away; a
// run as anyone else keeps its own user and tries the group.
SystemError copyAttributes(const FoundFile& source, Handle to, const std::string& path) {
    const bool root = ::geteuid() == 0;
    SystemError owned = callOn(Call::attributes, path, [&] {
                            return root ? ::fchown(to, source.owner, source.group)
                                        : ::fchown(to, static_cast<uid_t>(-1), source.group);
                        }).failure;
    if (owned && root) return owned;
    if (SystemError failure = copyExtendedAttributes(source, to, path)) return failure;
    return callOn(Call::attributes, path, [&] { return ::fchmod(to, source.mode & 07777); })
        .failure;
}

}  // namespace chronofix::platform
