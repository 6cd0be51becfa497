#include "platform/attributes.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/status.h"
#include "platform/seam.h"

namespace chronofix::platform {

namespace {

constexpr std::uint32_t permissionBits = 07777;
constexpr uid_t unchangedUser = static_cast<uid_t>(-1);
constexpr gid_t unchangedGroup = static_cast<gid_t>(-1);

SystemError statusOf(Handle to, const std::string& path, struct stat& info) {
    return callOn(Call::status, path, [&] { return ::fstat(to, &info); }).failure;
}

// A file system without extended attributes says so in one of these.
bool withoutAttributes(int error) {
    return error == ENOTSUP || error == EOPNOTSUPP || error == ENOSYS;
}

bool ownedAsSource(const FoundFile& source, const struct stat& now) {
    return now.st_uid == source.owner && now.st_gid == source.group;
}

// The owner and the group each on a call of its own, and only where they
// differ: a run that may not give the file away still keeps the group. The
// first failure is returned for the judgement of the result.
SystemError setOwnership(const FoundFile& source, Handle to, const std::string& path,
                         const struct stat& now, bool& changed) {
    SystemError failure;
    if (now.st_uid != source.owner) {
        changed = true;
        failure = callOn(Call::attributes, path, [&] {
                      return ::fchown(to, source.owner, unchangedGroup);
                  }).failure;
    }
    if (now.st_gid != source.group) {
        changed = true;
        SystemError grouped = callOn(Call::attributes, path, [&] {
                                  return ::fchown(to, unchangedUser, source.group);
                              }).failure;
        if (!failure) failure = grouped;
    }
    return failure;
}

// True when `to` already holds `name` with exactly this value (a file system
// may give a new file an attribute of its own: an inherited access control
// list, a security label).
bool alreadyHolds(Handle to, const std::string& path, const char* name,
                  const std::vector<char>& value, std::size_t size) {
    std::vector<char> held(size + 1);
    CallResult got = callOn(Call::attributes, path,
                            [&] { return ::fgetxattr(to, name, held.data(), held.size()); });
    return !got.failure && static_cast<std::size_t>(got.value) == size &&
           std::equal(value.begin(), value.begin() + static_cast<long>(size), held.begin());
}

// A write clears the file capability (as it clears setuid and setgid for a
// writer without CAP_FSETID): it is kept aside and set after the last write.
constexpr const char* capabilityName = "security.capability";

// Every extended attribute of the source, the access control list among them,
// but the capability, which goes to `capability`.
SystemError copyExtendedAttributes(const FoundFile& source, Handle to, const std::string& path,
                                   bool& changed, std::string& capability) {
    // Not cleared first: only what the calls fill in is read. Most games have
    // no attribute at all, so the value's room is taken only for one.
    std::array<char, 4096> names;
    CallResult listed = callOn(Call::attributes, path, [&] {
        return ::flistxattr(source.file, names.data(), names.size());
    });
    // Where none can be shown, the source carries none the new file could lack.
    if (withoutAttributes(listed.failure.error)) return {};
    if (listed.failure) return listed.failure;
    if (listed.value == 0) return {};
    std::vector<char> value(65536);
    for (long at = 0; at < listed.value;) {
        const char* name = names.data() + at;
        at += static_cast<long>(std::strlen(name)) + 1;
        CallResult got = callOn(Call::attributes, path, [&] {
            return ::fgetxattr(source.file, name, value.data(), value.size());
        });
        if (got.failure) return got.failure;
        const auto size = static_cast<std::size_t>(got.value);
        if (std::strcmp(name, capabilityName) == 0) {
            capability.assign(value.data(), size);
            continue;
        }
        if (alreadyHolds(to, path, name, value, size)) continue;
        changed = true;
        SystemError set = callOn(Call::attributes, path, [&] {
                              return ::fsetxattr(to, name, value.data(), size, 0);
                          }).failure;
        if (set) return set;
    }
    return {};
}

SystemError notKept(const SystemError& callFailure) {
    return callFailure ? callFailure : SystemError{EPERM, Call::attributes};
}

}  // namespace

// Owner first (a change of owner clears the setuid and setgid bits), then the
// extended attributes (an access control list sets the group bits); the
// file's status is read again after any change, and the result is what
// counts. The mode waits for the last write.
SystemError copyAttributes(const FoundFile& source, Handle to, const std::string& path,
                           FileIdentity& identity, std::string& capability, std::uint32_t& mode) {
    capability.clear();
    struct stat now {};
    if (SystemError failure = statusOf(to, path, now)) return failure;
    identity = identityFrom(now);
    bool changed = false;
    const SystemError ownership = setOwnership(source, to, path, now, changed);
    if (SystemError failure = copyExtendedAttributes(source, to, path, changed, capability))
        return failure;
    if (changed) {
        if (SystemError failure = statusOf(to, path, now)) return failure;
    }
    if (!ownedAsSource(source, now)) return notKept(ownership);
    mode = now.st_mode;
    return {};
}

bool settledAtCreate(const FileAttributes& wanted, std::uint32_t mode) {
    constexpr std::uint32_t clearedByWrites = S_ISUID | S_ISGID;
    return wanted.capability.empty() && (wanted.mode & clearedByWrites) == 0 &&
           (mode & permissionBits) == (wanted.mode & permissionBits);
}

SystemError settleAttributes(const FileAttributes& wanted, Handle to, const std::string& path) {
    SystemError set;
    if (!wanted.capability.empty()) {
        set = callOn(Call::attributes, path, [&] {
                  return ::fsetxattr(to, capabilityName, wanted.capability.data(),
                                     wanted.capability.size(), 0);
              }).failure;
    }
    SystemError mode = callOn(Call::attributes, path, [&] {
                           return ::fchmod(to, wanted.mode & permissionBits);
                       }).failure;
    if (!set) set = mode;
    struct stat now {};
    if (SystemError failure = statusOf(to, path, now)) return failure;
    const bool kept = now.st_uid == wanted.owner && now.st_gid == wanted.group &&
                      (now.st_mode & permissionBits) == (wanted.mode & permissionBits);
    if (!kept) return notKept(set);
    if (wanted.capability.empty()) return {};
    std::vector<char> held(wanted.capability.size() + 1);
    CallResult got = callOn(Call::attributes, path, [&] {
        return ::fgetxattr(to, capabilityName, held.data(), held.size());
    });
    const bool same = !got.failure &&
                      static_cast<std::size_t>(got.value) == wanted.capability.size() &&
                      std::equal(wanted.capability.begin(), wanted.capability.end(), held.begin());
    return same ? SystemError{} : notKept(got.failure);
}

bool ownersKnown() {
    return true;
}

std::uint32_t runUser() {
    return ::geteuid();
}

std::uint32_t runGroup() {
    return ::getegid();
}

SystemError keepingOf(std::uint32_t owner, std::uint32_t group, Keeping& keeping) {
    if (runUser() == 0) {
        keeping = Keeping{};
        return {};
    }
    keeping.owner = owner == runUser();
    keeping.group = group == runGroup();
    if (keeping.group) return {};
    std::vector<gid_t> groups(static_cast<std::size_t>(std::max(1L, ::sysconf(_SC_NGROUPS_MAX))));
    CallResult got = callOn(Call::attributes, "", [&] {
        return ::getgroups(static_cast<int>(groups.size()), groups.data());
    });
    if (got.failure) return got.failure;
    groups.resize(static_cast<std::size_t>(got.value));
    keeping.group = std::find(groups.begin(), groups.end(), group) != groups.end();
    return {};
}

// The account data may be a file or a directory service; a look-up that
// fails or finds nothing gives the number.
std::string userName(std::uint32_t user) {
    passwd entry{};
    passwd* found = nullptr;
    std::vector<char> buffer(16384);
    CallResult looked = callOn(Call::attributes, "", [&] {
        int error = ::getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found);
        errno = error;
        return error == 0 ? 0 : -1;
    });
    if (looked.failure || found == nullptr) return std::to_string(user);
    return entry.pw_name;
}

std::string groupName(std::uint32_t group) {
    struct group entry {};
    struct group* found = nullptr;
    std::vector<char> buffer(16384);
    CallResult looked = callOn(Call::attributes, "", [&] {
        int error = ::getgrgid_r(group, &entry, buffer.data(), buffer.size(), &found);
        errno = error;
        return error == 0 ? 0 : -1;
    });
    if (looked.failure || found == nullptr) return std::to_string(group);
    return entry.gr_name;
}

}  // namespace chronofix::platform
