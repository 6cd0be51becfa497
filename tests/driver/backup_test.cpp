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
#include <functional>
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
using ::testing::Not;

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

// A DIR that someone else could write into is no backup: he could swap a
// kept file for his own before the sysop copies it back. Nor is a link.
TEST_P(Backup, ADirectoryOthersMayWriteOrALinkRefusesTheRun) {
    if (GetParam()) GTEST_SKIP() << "the same on any file system";
    const fs::path elsewhere = scratch_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> make;
    };
    const std::vector<Case> cases = {
        {"writable by others",
         [](const fs::path& kept) {
             fs::create_directory(kept);
             ASSERT_EQ(::chmod(kept.c_str(), 0777), 0);
         }},
        {"writable by the group",
         [](const fs::path& kept) {
             fs::create_directory(kept);
             ASSERT_EQ(::chmod(kept.c_str(), 0770), 0);
         }},
        {"a link", [&](const fs::path& kept) { fs::create_directory_symlink(elsewhere, kept); }},
        {"another user's",
         [](const fs::path& kept) {
             fs::create_directory(kept);
             ASSERT_EQ(::chmod(kept.c_str(), 0700), 0);
             if (::geteuid() == 0) {
                 ASSERT_EQ(::chown(kept.c_str(), 65534, 65534), 0);
             }
         }},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "another user's" && ::geteuid() != 0) continue;
        SCOPED_TRACE(c.what);
        const fs::path kept = scratch_.path() / "kept";
        c.make(kept);
        const auto before = look(dir_);
        DetachedOutcome o = run({"--backup", kept.string(), "--add", "3", "--yes"});
        EXPECT_EQ(o.code, 73);
        EXPECT_THAT(o.err, HasSubstr("is a link, or not a directory of the user who runs"));
        EXPECT_EQ(look(dir_), before);
        EXPECT_TRUE(fs::is_empty(elsewhere));
        fs::remove_all(kept);
    }
}

// After a run cut short among its renames, the backup of the next run keeps
// the set as that run finishes it, all of one shift: a backup of the mixed
// set before the recovery could never be restored to a whole one.
TEST_P(Backup, AfterAnUpdateCutShortKeepsTheFinishedSet) {
    if (GetParam()) GTEST_SKIP() << "the same on any file system";
    DetachedOutcome cut = runDetached(CHRONOFIX_TESTBUILD, {"--add", "3", "--yes"}, dir_,
                                      {{"CHRONOFIX_TEST_CLOCK", "2026-12-22 06:00:00.00"},
                                       {"CHRONOFIX_TEST_FAULTS", "rename:2:EIO"}});
    ASSERT_EQ(cut.code, 162) << cut.err;
    ASSERT_TRUE(fs::exists(dir_ / ".chronofix-commit"));
    const fs::path kept = backupDirectory();
    DetachedOutcome o = run({"--backup", kept.string(), "--add", "0", "--yes"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.err, HasSubstr("finished the update of"));
    // Both games in the backup are the ones the shift by 3 wrote, every
    // daynum moved (the players' from 0 to 3): the set is whole.
    const auto keptFiles = look(kept);
    const auto now = look(dir_);
    for (const char* game : {"VNT02.DAT", "VNT05.DAT"}) {
        SCOPED_TRACE(game);
        EXPECT_EQ(keptFiles.at(game).bytes, now.at(game).bytes);  // the shift by 0 wrote the same
        EXPECT_THAT(keptFiles.at(game).bytes, Not(HasSubstr(" 0.00000000000000E+0000")));
    }
    EXPECT_THAT(keptFiles.at("VNT02.DAT").bytes, HasSubstr("\r\n 2.40325000000000E+0003\r\n"));
    EXPECT_THAT(keptFiles.at("VNT05.DAT").bytes, HasSubstr("\r\n 2.30450000000000E+0003\r\n"));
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
