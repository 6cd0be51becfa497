// The attributes of a file given to the file that replaces it: owner and
// group, every extended attribute (the access control list among them), the
// whole mode. Each is judged by what the new file ends up with, not by what a
// call says: a call that would change nothing is not made, so a file system
// that cannot hold an attribute (FAT, some network file systems) is no
// failure as long as the original does not carry it either.
#pragma once

#include <cstdint>
#include <string>

#include "platform/errors.h"
#include "platform/files.h"
#include "platform/regular.h"

namespace chronofix::platform {

// Before the new file is written: `to` is its handle, `path` its name for
// the seam. The owner and the group it ends up with must be the source's, and
// every extended attribute of the source but the file capability must be on
// it; otherwise the failure of the call that could not make it so (EPERM when
// every call succeeded and the file system still shows something else).
// `identity` is the new file's; `capability` the source's file capability
// (empty when none), which a write would clear.
// `mode` is the whole mode the new file has once they are copied.
SystemError copyAttributes(const FoundFile& source, Handle to, const std::string& path,
                           FileIdentity& identity, std::string& capability, std::uint32_t& mode);

// After the new file's last write (a write by a user without CAP_FSETID
// clears setuid and setgid, and any write clears the file capability): the
// capability and the whole mode set, then checked on the file as it ended
// up, owner and group too.
struct FileAttributes {
    OwnerId owner = 0;
    OwnerId group = 0;
    std::uint32_t mode = 0;
    std::string capability;
};
SystemError settleAttributes(const FileAttributes& wanted, Handle to, const std::string& path);
// Whether a file that has `mode` after its create and copyAttributes is
// settled already: the permission bits wanted, and nothing that a write
// clears (setuid, setgid, a capability) to set.
bool settledAtCreate(const FileAttributes& wanted, std::uint32_t mode);

// What a file made by this run can be given of another file's ownership. A
// new file belongs to the run's own user, so only root, or a run as the
// file's owner, keeps the owner; the group is kept by root and by a member of
// the group (the run's effective group or one of its supplementary groups).
struct Keeping {
    bool owner = true;
    bool group = true;
    bool all() const { return owner && group; }
};
SystemError keepingOf(OwnerId owner, OwnerId group, Keeping& keeping);

// The user and group this run acts as.
OwnerId runUser();
OwnerId runGroup();
// Whether this system's layer reads who owns a file. Where it does not (the
// Windows layer, so far), no file is to be trusted for its owner.
bool ownersKnown();

// The name of a user or group as the system's account data has it, or its
// number when it has none.
std::string userName(OwnerId user);
std::string groupName(OwnerId group);

}  // namespace chronofix::platform
