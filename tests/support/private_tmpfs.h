// A file system of its own for a test, seen by no other process: a child
// moves into a mount namespace of its own, mounts a tmpfs on a directory and
// waits; the test reaches it through /proc/PID/root, and it goes with the
// child. Needs root (CAP_SYS_ADMIN); `why` says what failed otherwise.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace chronofix::testing {

class PrivateTmpfs {
  public:
    // `on` must be an existing, empty directory (an absolute name).
    explicit PrivateTmpfs(const std::filesystem::path& on);
    ~PrivateTmpfs();
    PrivateTmpfs(const PrivateTmpfs&) = delete;
    PrivateTmpfs& operator=(const PrivateTmpfs&) = delete;

    bool ready() const { return ready_; }
    const std::string& why() const { return why_; }
    // The mounted directory, as any process reaches it.
    std::filesystem::path path() const;

  private:
    std::filesystem::path on_;
    pid_t child_ = -1;
    int keep_ = -1;  // the child lives while this end is open
    bool ready_ = false;
    std::string why_;
};

}  // namespace chronofix::testing
