/*
 * Sorts a platform failure by its refusal first; the two tests look at the errno value only when
 * the refusal is none.
 */
#include "store/refusals.h"

#include <cerrno>
#include <string>

#include "platform/cleanup.h"
#include "runtime/stops.h"

namespace chronofix {

bool meansAbsent(const platform::SystemError& failure) {
    using platform::Refusal;
    if (failure.refusal == Refusal::notRegular) return true;
    // Every other refusal stays a failure the caller must handle, even if error holds ENOENT.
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

// Narrower than meansAbsent: EACCES, EPERM and notRegular give false here, since something may
// still stand under the name.
bool meansGone(const platform::SystemError& failure) {
    return failure.refusal == platform::Refusal::none &&
           (failure.error == ENOENT || failure.error == ENOTDIR);
}

int noteRefusal(const platform::SystemError& failure, std::string_view name) {
    switch (failure.refusal) {
        case platform::Refusal::untrustedLink:
            platform::keepNote(stderrLine::untrustedLink(name).c_str());
            break;
        case platform::Refusal::replaced:
            platform::keepNote(stderrLine::replacedWhileRewritten(name).c_str());
            break;
        case platform::Refusal::changed:
            platform::keepNote(stderrLine::changedWhileRewritten(name).c_str());
            break;
        // These two keep no note, so the returned number is all that tells of them.
        case platform::Refusal::notRegular:
        case platform::Refusal::none:
            break;
    }
    return platform::failureNumberOf(failure);
}

}  // namespace chronofix
