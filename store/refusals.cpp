#include "store/refusals.h"

#include <cerrno>
#include <string>

#include "platform/cleanup.h"
#include "platform/names.h"
#include "runtime/textfile.h"

namespace chronofix {

bool meansAbsent(const platform::SystemError& failure) {
    using platform::Refusal;
    if (failure.refusal == Refusal::notRegular) return true;
    if (failure.refusal != Refusal::none) return false;
    switch (failure.error) {
        case ENOENT:
        case ENOTDIR:
        case EACCES:
        case EPERM:
            return true;
        default:
            return false;
    }
}

void recordRefusal(const platform::SystemError& failure, std::string_view name) {
    std::string note = "chronofix: " + platform::quotedName(name);
    switch (failure.refusal) {
        case platform::Refusal::untrustedLink:
            note +=
                " is a symbolic link that a run as root does not follow: neither root nor "
                "the owner of the file it names owns it";
            platform::keepNote(note.c_str());
            break;
        case platform::Refusal::replaced:
            note +=
                " was replaced by another file while it was being rewritten; both were left "
                "as they were";
            platform::keepNote(note.c_str());
            break;
        case platform::Refusal::changed:
            note +=
                " was changed by another program while it was being rewritten; it was left "
                "as that program wrote it";
            platform::keepNote(note.c_str());
            break;
        case platform::Refusal::notRegular:
        case platform::Refusal::none:
            break;
    }
    recordIoFailure(platform::failureNumberOf(failure));
}

}  // namespace chronofix
