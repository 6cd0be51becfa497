// The write lease as a question: open, ask, close, three calls a file; or,
// through a handle the run keeps, ask and give back, two. The
// close gives the lease back (it belongs to the open file description, which
// goes with its last handle); only a close that failed is followed by an
// explicit give-back, so that no lease can outlive the question. No status
// call: a lease is granted on regular files only, so a pipe or a device put
// under the name since the scan is refused by the lease itself (EINVAL,
// "cannot tell"), and O_NONBLOCK keeps the open from waiting on it.
#include "platform/lease.h"

#include <fcntl.h>
#include <pthread.h>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

#include "platform/seam.h"

namespace chronofix::platform {

namespace {

sigset_t leaseSignal() {
    sigset_t set;
    ::sigemptyset(&set);
    ::sigaddset(&set, SIGIO);
    return set;
}

// The directory and base to open `found` by, into `walked` when the scan let
// go of the directory a link led into.
SystemError placeOf(const FoundFile& found, FoundFile& walked, Handle& directory,
                    const std::string*& base) {
    directory = found.directory;
    base = &found.base;
    if (!found.base.empty()) return {};
    if (SystemError failure = findRegular(found.name, walked)) return failure;
    directory = walked.directory;
    base = &walked.base;
    return {};
}

HeldOpen askLease(Handle file, const std::string& name) {
    CallResult taken =
        callOn(Call::lease, name, [&] { return ::fcntl(file, F_SETLEASE, F_WRLCK); });
    if (taken.failure.error == EAGAIN) return HeldOpen::elsewhere;
    if (taken.failure) return HeldOpen::unknown;
    return HeldOpen::no;
}

// The handle closed, and with it a lease granted given back. A failed close
// may have left the handle open (the seam's fault makes no call at all): the
// lease is then given back by hand, or the run's own next open of the file
// would break it and signal the run. Nothing else is owed: the handle only
// ever read.
void closeAsked(Handle file, const std::string& name, HeldOpen answer) {
    if (!closeHandle(file) || answer != HeldOpen::no) return;
    // A failure here (EBADF: the close let the handle go after all, and the
    // lease with it) leaves nothing to undo.
    (void)callOn(Call::lease, name, [&] { return ::fcntl(file, F_SETLEASE, F_UNLCK); });
}

}  // namespace

// Held rather than ignored: ignoring would change the signal's action for
// the whole process, and a handler installed by the run must stay.
static_assert(sizeof(sigset_t) <= sizeof(unsigned char[128]), "a signal mask fits the storage");

LeaseQuestions::LeaseQuestions() {
    const sigset_t set = leaseSignal();
    sigset_t before;
    ::pthread_sigmask(SIG_BLOCK, &set, &before);
    std::memcpy(before_, &before, sizeof before);
}

// A SIGIO pending now came from a lease broken while it was held (or from a
// kill in that same moment): it is taken, unless it was held before.
LeaseQuestions::~LeaseQuestions() {
    sigset_t before;
    std::memcpy(&before, before_, sizeof before);
    if (::sigismember(&before, SIGIO) == 0) {
        sigset_t set = leaseSignal();
        const timespec noWait{};
        while (::sigtimedwait(&set, nullptr, &noWait) > 0 || errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

HeldOpen heldOpenElsewhere(const FoundFile& found, const LeaseQuestions&) {
    FoundFile walked;
    Handle directory = currentDirectory;
    const std::string* base = nullptr;
    if (placeOf(found, walked, directory, base)) return HeldOpen::unknown;
    CallResult opened = callOn(Call::probe, found.name, [&] {
        return ::openat(directory, base->c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    });
    // An open that would wait: another program holds a lease on the file (a
    // file server does, for the clients that have it open).
    if (opened.failure.error == EWOULDBLOCK) return HeldOpen::elsewhere;
    if (opened.failure) return HeldOpen::unknown;
    const auto file = static_cast<Handle>(opened.value);
    const HeldOpen answer = askLease(file, found.name);
    closeAsked(file, found.name, answer);
    return answer;
}

HeldOpen heldOpenElsewhereThrough(Handle file, const std::string& name, const LeaseQuestions&) {
    const HeldOpen answer = askLease(file, name);
    if (answer != HeldOpen::no) return answer;
    // Kept, the lease would make the door's next open wait for the run: it
    // goes now. One that cannot be given back is no answer to rely on.
    SystemError failure =
        callOn(Call::lease, name, [&] { return ::fcntl(file, F_SETLEASE, F_UNLCK); }).failure;
    return failure ? HeldOpen::unknown : HeldOpen::no;
}

}  // namespace chronofix::platform
