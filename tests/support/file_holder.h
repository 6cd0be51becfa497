// A second process that holds a file open, as a door in play holds its game:
// it opens the file at once and keeps it open until the holder is released
// or goes. Header-only, as child_outcome.h.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace chronofix::testing {

class FileHolder {
  public:
    explicit FileHolder(const std::filesystem::path& file, int flags = O_RDWR) {
        int ready[2];
        if (::pipe(ready) != 0) return;
        if (::pipe(release_) != 0) {
            ::close(ready[0]);
            ::close(ready[1]);
            return;
        }
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(ready[0]);
            ::close(release_[1]);
            const char said = ::open(file.c_str(), flags) >= 0 ? 'y' : 'n';
            (void)!::write(ready[1], &said, 1);
            char byte = 0;
            (void)!::read(release_[0], &byte, 1);
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(release_[0]);
        char said = 0;
        opened_ = ::read(ready[0], &said, 1) == 1 && said == 'y';
        ::close(ready[0]);
    }
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;
    ~FileHolder() { release(); }

    // The file is open in the holder.
    bool opened() const { return opened_; }
    // The holder closes the file and ends. A byte, not the end of the pipe,
    // tells it to: a holder forked later has a copy of that end.
    void release() {
        if (pid_ <= 0) return;
        (void)!::write(release_[1], "x", 1);
        ::close(release_[1]);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    int release_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool opened_ = false;
};

}  // namespace chronofix::testing
