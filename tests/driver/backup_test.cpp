// --backup DIR: every record file the run deletes and every game it replaces
// kept in DIR before anything changes, and the old directory back by copying
// DIR's files into it. DIR on the game directory's file system holds second
// names of the old files; on another (/dev/shm, a tmpfs) it holds copies.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/driver/game_fixture.h"
#include "tests/support/detached_run.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// What a restore must give back of a file.
struct Kept {
    std::string bytes;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::int64_t mtimeNs = 0;
    friend bool operator==(const Kept&, const Kept&) = default;
};

std::map<std::string, Kept> look(const fs::path& dir) {
    std::map<std::string, Kept> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().filename() == ".chronofix-lock") continue;  // stays, by design
        struct stat info {};
        if (::lstat(e.path().c_str(), &info) != 0) continue;
        files[e.path().filename()] = {readFile(e.path()), info.st_mode, info.st_uid, info.st_gid,
                                      info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    }
    return files;
}

void setOldTime(const fs::path& file, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

class Backup : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override {
        fs::create_directory(dir_);
        GameFixture two;
        two.gameDaynum = daynumText(9601);
        writeFile(dir_ / "VNT02.DAT", two.text());
        two.gameDaynum = daynumText(9206);
        writeFile(dir_ / "VNT05.DAT", two.text());
        writeFile(dir_ / "VNT02.REC", "record two");
        writeFile(dir_ / "vnt09.rec", "record nine");
        ASSERT_EQ(::chmod((dir_ / "VNT02.DAT").c_str(), 0640), 0);
        ASSERT_EQ(::chmod((dir_ / "VNT05.DAT").c_str(), 0604), 0);
        // Another owner shows that a copy keeps it (root can give one).
        if (::geteuid() == 0) {
            ASSERT_EQ(::chown((dir_ / "VNT05.DAT").c_str(), 65534, 65534), 0);
        }
        setOldTime(dir_ / "VNT02.DAT", 1000000000);
        setOldTime(dir_ / "VNT05.DAT", 1100000000);
        setOldTime(dir_ / "VNT02.REC", 1200000000);
    }

    // The backup beside the games, or on a file system of its own.
    fs::path backupDirectory() {
        if (!GetParam()) return scratch_.path() / "kept";
        ::setenv("TMPDIR", "/dev/shm", 1);
        elsewhere_ = std::make_unique<ScratchDirectory>("chronofix-backup");
        ::unsetenv("TMPDIR");
        return elsewhere_->path() / "kept";
    }

    DetachedOutcome run(const std::vector<std::string>& arguments) {
        return runDetached(CHRONOFIX_TESTBUILD, arguments, dir_,
                           {{"CHRONOFIX_TEST_CLOCK", "2026-12-22 06:00:00.00"}});
    }

    ScratchDirectory scratch_{"chronofix-backup"};
    fs::path dir_ = scratch_.path() / "games";
    std::unique_ptr<ScratchDirectory> elsewhere_;
};

bool otherFileSystemAtHand(const fs::path& here) {
    struct stat a {
    }, b{};
    return ::stat("/dev/shm", &b) == 0 && ::access("/dev/shm", W_OK) == 0 &&
           ::stat(here.c_str(), &a) == 0 && a.st_dev != b.st_dev;
}

TEST_P(Backup, KeepsEveryFileTheRunChangesAndCopyingItBackRestoresTheDirectory) {
    if (GetParam() && !otherFileSystemAtHand(dir_)) {
        GTEST_SKIP() << "no /dev/shm on a file system of its own";
    }
    const fs::path kept = backupDirectory();
    const auto before = look(dir_);
    DetachedOutcome o = run({"--backup", kept.string(), "--add", "3", "--yes"});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto after = look(dir_);
    EXPECT_NE(after.at("VNT02.DAT").bytes, before.at("VNT02.DAT").bytes);  // shifted
    EXPECT_FALSE(after.count("VNT02.REC"));

    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(look(kept), before);  // byte for byte, owner, group, mode, times

    const std::string restore = "cp -a '" + kept.string() + "/.' '" + dir_.string() + "/'";
    ASSERT_EQ(std::system(restore.c_str()), 0);
    EXPECT_EQ(look(dir_), before);
}

// The earlier backup in DIR is never overwritten, and the run changes
// nothing at all.
TEST_P(Backup, ADirectoryThatHoldsOneOfTheNamesRefusesTheRun) {
    if (GetParam() && !otherFileSystemAtHand(dir_)) {
        GTEST_SKIP() << "no /dev/shm on a file system of its own";
    }
    const fs::path kept = backupDirectory();
    fs::create_directory(kept);
    writeFile(kept / "vnt09.rec", "an earlier backup");
    const auto before = look(dir_);
    const auto keptBefore = look(kept);
    DetachedOutcome o = run({"--backup", kept.string(), "--add", "3", "--yes"});
    EXPECT_EQ(o.code, 73);
    EXPECT_THAT(o.err, HasSubstr("already holds 'vnt09.rec'; an earlier backup is never "
                                 "overwritten"));
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(look(dir_), before);
    EXPECT_EQ(look(kept), keptBefore);
}

// A backup that fails half-way takes back what it kept, and the run changes
// nothing: a run after the mend finds DIR as it was.
TEST_P(Backup, AFailureWhileKeepingLeavesBothDirectoriesAsTheyWere) {
    if (GetParam() && !otherFileSystemAtHand(dir_)) {
        GTEST_SKIP() << "no /dev/shm on a file system of its own";
    }
    const fs::path kept = backupDirectory();
    const auto before = look(dir_);
    // The third file kept: a link beside the games, a copy's write elsewhere.
    const std::string fault = GetParam() ? "write:3:EIO" : "link:3:EIO";
    DetachedOutcome o = runDetached(
        CHRONOFIX_TESTBUILD, {"--backup", kept.string(), "--add", "3", "--yes"}, dir_,
        {{"CHRONOFIX_TEST_CLOCK", "2026-12-22 06:00:00.00"}, {"CHRONOFIX_TEST_FAULTS", fault}});
    EXPECT_NE(o.code, 0);
    EXPECT_THAT(o.err, HasSubstr("could not be made; nothing was changed"));
    EXPECT_EQ(look(dir_), before);
    EXPECT_FALSE(fs::exists(kept));  // made by the run, so removed by it
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Backup, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Elsewhere" : "Beside"; });

}  // namespace
}  // namespace chronofix::testing
