/*
 * Mounts a tmpfs that only a forked child sees at its mount point, and reaches it from outside
 * through that child's entry in /proc. The constructor forks and waits for one message saying
 * whether the mount worked. The child then blocks on a second pipe, and its life keeps the mount
 * namespace alive. The destructor closes that pipe and reaps the child.
 */
#include "tests/support/private_tmpfs.h"

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace chronofix::testing {

namespace {

// In the child: async-signal-safe calls only. One byte tells the parent how
// it went: 0, or the step that failed and its errno after it.
[[noreturn]] void holdMount(const char* on, int tell, int wait) {
    char step = 0;
    // The new namespace starts as a copy whose mounts may still be shared, so / is made private
    // first, or the tmpfs could propagate back out.
    if (::unshare(CLONE_NEWNS) != 0) {
        step = 1;
    } else if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        step = 2;
    } else if (::mount("chronofix-test", on, "tmpfs", 0, "size=256m,mode=0755") != 0) {
        step = 3;
    }
    // Saved before write and close can change errno.
    const int error = errno;
    char message[1 + sizeof error];
    message[0] = step;
    std::memcpy(message + 1, &error, sizeof error);
    (void)!::write(tell, message, sizeof message);
    ::close(tell);
    char byte;
    while (::read(wait, &byte, 1) > 0) {
    }
    ::_exit(0);
}

}  // namespace

PrivateTmpfs::PrivateTmpfs(const std::filesystem::path& on) : on_(on) {
    int told[2];
    int kept[2];
    if (::pipe(told) != 0 || ::pipe(kept) != 0) {
        why_ = "no pipe";
        return;
    }
    // Built before the fork, since allocating in the child would not be async-signal-safe.
    const std::string onText = on.string();
    child_ = ::fork();
    if (child_ == 0) {
        ::close(told[0]);
        ::close(kept[1]);
        holdMount(onText.c_str(), told[1], kept[0]);
    }
    ::close(told[1]);
    ::close(kept[0]);
    keep_ = kept[1];
    char message[1 + sizeof(int)] = {};
    // A child that dies early gives end of file here, not a hang, because the parent's write end
    // is already closed.
    const bool heard = child_ > 0 && ::read(told[0], message, sizeof message) == sizeof message;
    ::close(told[0]);
    int error = 0;
    std::memcpy(&error, message + 1, sizeof error);
    static const char* const steps[] = {"", "unshare", "a private /", "mount -t tmpfs"};
    if (!heard) {
        why_ = "the child that mounts it did not answer";
    } else if (message[0] != 0) {
        why_ = std::string(steps[static_cast<int>(message[0])]) + ": " + std::strerror(error);
    } else {
        ready_ = true;
    }
}

PrivateTmpfs::~PrivateTmpfs() {
    if (keep_ >= 0) ::close(keep_);
    if (child_ > 0) {
        int status = 0;
        while (::waitpid(child_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::filesystem::path PrivateTmpfs::path() const {
    // With child 4242 and /mnt/x this gives /proc/4242/root/mnt/x; appending an absolute path
    // would discard the prefix.
    return std::filesystem::path("/proc") / std::to_string(child_) / "root" / on_.relative_path();
}

}  // namespace chronofix::testing
