// The directory lock: a lock file only those who may write the directory can
// open for writing, so only they can hold the lock; odd things under its name
// are refused, never followed or changed.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/lock.h"
#include "tests/support/child_outcome.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::platform {
namespace {

namespace fs = std::filesystem;

class Lock : public ::testing::Test {
  protected:
    testing::ScratchDirectory scratch{"chronofix-lock"};
    testing::InDirectory inside{scratch.path()};

    static mode_t modeOf(const char* name) {
        struct stat info {};
        return ::lstat(name, &info) == 0 ? info.st_mode & 07777 : 0;
    }
};

// Read and write for exactly the classes whose write bit the directory has.
TEST_F(Lock, TheLockFileIsOpenToExactlyThoseWhoMayWriteTheDirectory) {
    struct Case {
        mode_t directory;
        mode_t lock;
    };
    const Case cases[] = {{0755, 0600}, {0775, 0660}, {0777, 0666}, {01777, 0666}, {0730, 0660}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        ASSERT_EQ(::chmod(".", c.directory), 0);
        DirectoryLock lock;
        bool busy = false;
        ASSERT_FALSE(lock.take(currentDirectory, ".", busy));
        EXPECT_EQ(modeOf(lockFileName), c.lock);
    }
    ASSERT_EQ(::chmod(".", 0755), 0);
}

// A second lock is refused at once, from another process, and a lock of the
// directory itself (which a reader may take) holds nothing back.
TEST_F(Lock, OneHolderAtATimeAndADirectoryFlockIsNoHold) {
    const int directory = ::open(".", O_RDONLY | O_DIRECTORY);
    ASSERT_GE(directory, 0);
    ASSERT_EQ(::flock(directory, LOCK_EX | LOCK_NB), 0);
    DirectoryLock lock;
    bool busy = false;
    ASSERT_FALSE(lock.take(currentDirectory, ".", busy));
    EXPECT_FALSE(busy);
    testing::ChildOutcome second = testing::runInChild([] {
        DirectoryLock other;
        bool held = false;
        SystemError failure = other.take(currentDirectory, ".", held);
        std::_Exit(held && failure.error == EWOULDBLOCK ? 75 : 1);
    });
    EXPECT_EQ(second.exitCode, 75);
    ::close(directory);
}

// A link or a second name under the lock file's name: root must not change
// the mode of a file someone pointed there.
TEST_F(Lock, ALinkOrAFileOfTwoNamesIsRefusedAndLeftAlone) {
    testing::ScratchDirectory outside{"chronofix-lock-outside"};
    const fs::path target = outside.path() / "target";
    testing::writeFile(target, "someone's\n");
    ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
        if (hard) {
            fs::create_hard_link(target, lockFileName);
        } else {
            fs::create_symlink(target, lockFileName);
        }
        DirectoryLock lock;
        bool busy = false;
        SystemError failure = lock.take(currentDirectory, ".", busy);
        EXPECT_EQ(failure.error, oddLockFile);
        EXPECT_FALSE(lock.held());
        EXPECT_EQ(modeOf(target.c_str()), 0644u);
        EXPECT_EQ(testing::readFile(target), "someone's\n");
        fs::remove(lockFileName);
    }
}

}  // namespace
}  // namespace chronofix::platform
