// The directory services: names cut at their last slash, listings, the lock.
#include "platform/directory.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/seam.h"
#include "tests/support/child_outcome.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_directory.h"

// Names cut at their last slash.
namespace chronofix::platform {
namespace {

TEST(Paths, ANameSplitsIntoItsDirectoryAndItsOwnName) {
    struct Case {
        const char* name;
        const char* directory;
        const char* base;
    };
    const Case cases[] = {
        {"", "", ""},      {"a", "", "a"},      {"/a", "/", "a"},
        {"d/a", "d", "a"}, {"/d/a", "/d", "a"}, {"d/e/a", "d/e", "a"},
        {"d/", "d", ""},   {"/", "/", ""},      {"d//a", "d/", "a"},
        {"//a", "/", "a"}, {"./a", ".", "a"},   {"../VNT01.DAT", "..", "VNT01.DAT"},
    };
    for (const Case& c : cases) {
        PathParts parts = splitPath(c.name);
        EXPECT_EQ(parts.directory, c.directory) << '"' << c.name << '"';
        EXPECT_EQ(parts.base, c.base) << '"' << c.name << '"';
    }
}

}  // namespace
}  // namespace chronofix::platform

// Directory listings: every name but "." and "..", whatever its kind or
// case, the failure numbers of a directory that is missing or refused, and a
// failure at any step leaving no half list behind.
namespace chronofix::platform {
namespace {

class Listing : public ::testing::Test {
  protected:
    void SetUp() override { resetCallCounts(); }
    void TearDown() override { setFaultHook({}); }
    void makeFile(const std::string& name) const { std::ofstream(dir + "/" + name) << "x"; }
    std::vector<std::string> sortedListing() const {
        std::vector<std::string> names;
        EXPECT_FALSE(listDirectory(dir, names));
        std::sort(names.begin(), names.end());
        return names;
    }
    // Fails the listing step `failing` (1 is the open) with `error`, once.
    void failStep(std::uint64_t failing, int error) const {
        setFaultHook([failing, error, step = std::uint64_t{0}](Call call, const char*) mutable {
            if (call != Call::listDirectory || ++step != failing) return Fault::none();
            return Fault::fail(error);
        });
    }
    chronofix::testing::ScratchDirectory scratch{"cfx-listing"};
    std::string dir = scratch.path().string();
};

TEST_F(Listing, GivesEveryNameButSelfAndParentWithItsOwnCase) {
    for (const char* name : {"VNT01.DAT", "vnt01.dat", "Vnt05.Dat", ".hidden", "a b", "\xC4.DAT"})
        makeFile(name);
    std::filesystem::create_directory(dir + "/sub");
    ASSERT_EQ(::symlink("nowhere", (dir + "/dangling").c_str()), 0);
    EXPECT_EQ(sortedListing(),
              (std::vector<std::string>{".hidden", "VNT01.DAT", "Vnt05.Dat", "a b", "dangling",
                                        "sub", "vnt01.dat", "\xC4.DAT"}));
}

TEST_F(Listing, AnEmptyDirectoryGivesNoNames) {
    std::vector<std::string> names{"left over"};
    EXPECT_FALSE(listDirectory(dir, names));
    EXPECT_TRUE(names.empty());
}

// More names than one buffer of directory entries holds.
TEST_F(Listing, ALargeDirectoryIsReadToItsEnd) {
    std::vector<std::string> made;
    for (int i = 0; i < 1500; ++i) {
        made.push_back("file-with-a-rather-long-name-" + std::to_string(i));
        makeFile(made.back());
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(sortedListing(), made);
}

// The open, one read per entry (".", ".." and the file) and one more that
// finds the end, then the close: each a step through the seam.
TEST_F(Listing, EachStepIsACallThroughTheSeam) {
    makeFile("VNT01.DAT");
    std::vector<std::string> names;
    ASSERT_FALSE(listDirectory(dir, names));
    EXPECT_EQ(callCounts()[Call::listDirectory], 1u + 4u + 1u);
    EXPECT_STREQ(callName(Call::listDirectory), "listDirectory");
}

TEST_F(Listing, ADirectoryThatIsNotThereIsAPathNotFound) {
    makeFile("plain");
    for (const std::string& missing : {dir + "/missing", dir + "/missing/deeper", dir + "/plain"}) {
        std::vector<std::string> names{"left over"};
        SystemError failure = listDirectory(missing, names);
        EXPECT_EQ(failure.call, Call::listDirectory) << missing;
        EXPECT_EQ(failureNumberOf(failure), 3) << missing;
        EXPECT_TRUE(names.empty()) << missing;
    }
}

// Root reads any directory, so the refusal comes through the seam. With two
// files the steps are the open, four entries (".", ".." and the files, in the
// system's order), the read that finds the end and the close.
TEST_F(Listing, AFailureAtAnyStepLeavesNoNames) {
    makeFile("VNT01.DAT");
    makeFile("VNT02.DAT");
    struct Case {
        std::uint64_t step;
        int error;
        int number;
    };
    const Case cases[] = {
        {1, EACCES, 5},  // the open
        {2, EIO, 162},   // the first entry
        {4, EIO, 162},   // the third entry
        {6, EIO, 162},   // the read that would find the end
        {7, EBADF, 6},   // the close, after a whole listing
    };
    for (const Case& c : cases) {
        failStep(c.step, c.error);
        std::vector<std::string> names{"left over"};
        SystemError failure = listDirectory(dir, names);
        EXPECT_EQ(failure.error, c.error) << "step " << c.step;
        EXPECT_EQ(failure.call, Call::listDirectory) << "step " << c.step;
        EXPECT_EQ(failureNumberOf(failure), c.number) << "step " << c.step;
        EXPECT_TRUE(names.empty()) << "step " << c.step;
    }
}

// An interrupted step did nothing and is made again: the listing is whole.
TEST_F(Listing, AnInterruptedStepIsMadeAgain) {
    makeFile("VNT01.DAT");
    for (std::uint64_t step : {1u, 3u, 5u}) {
        failStep(step, EINTR);
        std::vector<std::string> names;
        EXPECT_FALSE(listDirectory(dir, names)) << "step " << step;
        EXPECT_EQ(names, std::vector<std::string>{"VNT01.DAT"}) << "step " << step;
    }
}

}  // namespace
}  // namespace chronofix::platform

// The directory lock: a lock file only those who may write the directory can
// open for writing, so only they can hold the lock; odd things under its name
// are refused, never followed or changed.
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

// A lock file whose mode cannot be put right is no lock: a run that took it
// anyway would leave the file open to the wrong users. A file system that
// keeps no modes (FAT) refuses the change, and there the mount's permissions
// are every file's: the lock is taken.
TEST_F(Lock, ALockFileThatCannotBeSettledIsNotTaken) {
    for (int error : {EIO, EPERM, ENOSYS}) {
        SCOPED_TRACE(error);
        fs::remove(lockFileName);
        // The mode's change, the first repair of a lock file just made (its
        // owner is already the directory's); the access list's calls after
        // it succeed.
        int repairs = 0;
        setFaultHook([&](Call call, const char*) {
            return call == Call::attributes && repairs++ == 0 ? Fault::fail(error) : Fault::none();
        });
        DirectoryLock lock;
        bool busy = false;
        SystemError failure = lock.take(currentDirectory, ".", busy);
        setFaultHook({});
        EXPECT_GE(repairs, 1);
        EXPECT_FALSE(busy);
        if (error == EIO) {
            EXPECT_EQ(failure.error, EIO);
            EXPECT_EQ(failure.call, Call::attributes);
            EXPECT_FALSE(lock.held());
        } else {
            EXPECT_FALSE(failure);
            EXPECT_TRUE(lock.held());
        }
    }
}

// Under an access control list the directory's mode bits are only its mask:
// the lock file takes the directory's list (without execute), so a user
// named in it who may write the directory can take the lock, and a group
// that may only read it cannot open the file for writing at all.
TEST_F(Lock, UnderAnAccessListExactlyTheWritersMayOpenTheLockFile) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to open the file as other users";
    ASSERT_EQ(::chmod(".", 0750), 0);
    if (std::system("setfacl -m u:65534:rwx,g:65533:r-x,m::rwx . 2>/dev/null") != 0)
        GTEST_SKIP() << "no setfacl, or no access control lists on this file system";
    DirectoryLock lock;
    bool busy = false;
    ASSERT_FALSE(lock.take(currentDirectory, ".", busy));
    auto opensForWriting = [](uid_t user, gid_t group) {
        return testing::runInChild([&] {
                   if (::setgroups(0, nullptr) != 0 || ::setresgid(group, group, group) != 0 ||
                       ::setresuid(user, user, user) != 0)
                       std::_Exit(2);
                   const int fd = ::open(lockFileName, O_RDWR | O_NOFOLLOW);
                   std::_Exit(fd >= 0 ? 0 : errno == EACCES ? 13 : 1);
               })
            .exitCode;
    };
    EXPECT_EQ(opensForWriting(65534, 65534), 0) << "a writer named in the list";
    EXPECT_EQ(opensForWriting(65533, 65533), 13) << "a group that may only read";
    EXPECT_EQ(opensForWriting(65532, 65532), 13) << "anyone else";
    ASSERT_EQ(std::system("setfacl -b ."), 0);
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
