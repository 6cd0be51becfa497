// --backup DIR: every record file the run deletes, every game it replaces and
// the mark kept in DIR before anything changes, whole only once its manifest
// is there; the old directory back by copying DIR's files into it. DIR on
// the game directory's file system holds second names of the old files; on
// another (a tmpfs of the test's own) it holds copies that keep everything a
// second name keeps, holes, access control lists and attributes included.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/regular.h"
#include "store/manifest.h"
#include "tests/driver/game_fixture.h"
#include "tests/support/detached_run.h"
#include "tests/support/private_tmpfs.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* fixedClock = "2026-12-22 06:00:00.00";

// What a restore must give back of a file.
struct Kept {
    std::string bytes;
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::int64_t mtimeNs = 0;
    friend bool operator==(const Kept&, const Kept&) = default;
};

// The directory's files but the lock (it stays, by design) and the
// manifest (the backup's own).
std::map<std::string, Kept> look(const fs::path& dir) {
    std::map<std::string, Kept> files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename();
        if (name == ".chronofix-lock" || name == manifestName) continue;
        struct stat info {};
        if (::lstat(e.path().c_str(), &info) != 0) continue;
        files[name] = {readFile(e.path()), info.st_mode, info.st_uid, info.st_gid,
                       info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    }
    return files;
}

std::set<std::string> namesIn(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename());
    return names;
}

std::optional<BackupManifest> manifestOf(const fs::path& backup) {
    if (!fs::exists(backup / manifestName)) return std::nullopt;
    return readManifestText(readFile(backup / manifestName));
}

void setOldTime(const fs::path& file, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

DetachedOutcome runIn(const fs::path& dir, const std::vector<std::string>& arguments,
                      const std::string& clock = fixedClock, const std::string& faults = "") {
    std::vector<std::pair<std::string, std::string>> environment{{"CHRONOFIX_TEST_CLOCK", clock}};
    if (!faults.empty()) environment.emplace_back("CHRONOFIX_TEST_FAULTS", faults);
    return runDetached(CHRONOFIX_TESTBUILD, arguments, dir, environment);
}

// Two games, two record files (one a name in lower case) and a mark.
void makeGames(const fs::path& dir) {
    fs::create_directory(dir);
    GameFixture two;
    two.gameDaynum = daynumText(9601);
    writeFile(dir / "VNT02.DAT", two.text());
    two.gameDaynum = daynumText(9206);
    writeFile(dir / "VNT05.DAT", two.text());
    writeFile(dir / "VNT02.REC", "record two");
    writeFile(dir / "vnt09.rec", "record nine");
    writeFile(dir / ".chronofix-mark", "15320.250000\n");
    ASSERT_EQ(::chmod((dir / "VNT02.DAT").c_str(), 0640), 0);
    ASSERT_EQ(::chmod((dir / "VNT05.DAT").c_str(), 0604), 0);
    // Another owner shows that a copy keeps it (root can give one).
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((dir / "VNT05.DAT").c_str(), 65534, 65534), 0);
    }
    setOldTime(dir / "VNT02.DAT", 1000000000);
    setOldTime(dir / "VNT05.DAT", 1100000000);
    setOldTime(dir / "VNT02.REC", 1200000000);
}

class Backup : public ::testing::TestWithParam<bool> {
  protected:
    void SetUp() override { makeGames(dir_); }

    // The backup beside the games, or on a file system of its own: a tmpfs
    // that only this test sees (as root), else /dev/shm when it is one.
    // Empty when there is none, with the reason in skipWhy_.
    fs::path backupDirectory() {
        if (!GetParam()) return scratch_.path() / "kept";
        const fs::path on = scratch_.path() / "elsewhere";
        fs::create_directory(on);
        tmpfs_ = std::make_unique<PrivateTmpfs>(on);
        if (tmpfs_->ready()) return tmpfs_->path() / "kept";
        struct stat a {
        }, b{};
        if (::stat("/dev/shm", &b) == 0 && ::access("/dev/shm", W_OK) == 0 &&
            ::stat(dir_.c_str(), &a) == 0 && a.st_dev != b.st_dev) {
            ::setenv("TMPDIR", "/dev/shm", 1);
            elsewhere_ = std::make_unique<ScratchDirectory>("chronofix-backup");
            ::unsetenv("TMPDIR");
            return elsewhere_->path() / "kept";
        }
        skipWhy_ = "no second file system: a private tmpfs needs root (" + tmpfs_->why() +
                   "), and /dev/shm is none of its own";
        return {};
    }

    DetachedOutcome run(const std::vector<std::string>& arguments, const std::string& faults = "") {
        return runIn(dir_, arguments, fixedClock, faults);
    }

    ScratchDirectory scratch_{"chronofix-backup"};
    fs::path dir_ = scratch_.path() / "games";
    std::unique_ptr<ScratchDirectory> elsewhere_;
    std::unique_ptr<PrivateTmpfs> tmpfs_;
    std::string skipWhy_;
};

#define BACKUP_DIRECTORY_OR_SKIP(kept)       \
    const fs::path kept = backupDirectory(); \
    if (kept.empty()) GTEST_SKIP() << skipWhy_

TEST_P(Backup, KeepsEveryFileTheRunChangesAndCopyingItBackRestoresTheDirectory) {
    BACKUP_DIRECTORY_OR_SKIP(kept);
    const auto before = look(dir_);
    DetachedOutcome o = run({"--backup", kept.string(), "--add", "3", "--yes"});
    ASSERT_EQ(o.code, 0) << o.err;
    const auto after = look(dir_);
    EXPECT_NE(after.at("VNT02.DAT").bytes, before.at("VNT02.DAT").bytes);  // shifted
    EXPECT_NE(after.at(".chronofix-mark").bytes, before.at(".chronofix-mark").bytes);
    EXPECT_FALSE(after.count("VNT02.REC"));
    // The summary line names where the backup went.
    EXPECT_THAT(o.out, HasSubstr("; backup in '" + kept.string() + "'\n"));

    struct stat info {};
    ASSERT_EQ(::stat(kept.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
    EXPECT_EQ(look(kept), before);  // byte for byte, owner, group, mode, times, the mark too

    // The manifest lists every file kept as it was, by its size and checksum.
    const std::optional<BackupManifest> manifest = manifestOf(kept);
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->made, "2026-12-22 06:00:00");
    EXPECT_EQ(manifest->from, fs::canonical(dir_).string());
    std::set<std::string> listed;
    for (const platform::KeptFile& f : manifest->files) {
        SCOPED_TRACE(f.name);
        listed.insert(f.name);
        const Kept& was = before.at(f.name);
        platform::Checksum sum;
        sum.add(was.bytes.data(), was.bytes.size());
        EXPECT_EQ(f.size, was.bytes.size());
        EXPECT_EQ(f.checksum, sum.value());
        EXPECT_EQ(f.mode, was.mode);
        EXPECT_EQ(f.owner, was.owner);
        EXPECT_EQ(f.modifiedSeconds * 1000000000LL + f.modifiedNanoseconds, was.mtimeNs);
    }
    EXPECT_EQ(listed.size(), before.size());

    const std::string restore = "cp -a '" + kept.string() + "/.' '" + dir_.string() + "/'";
    ASSERT_EQ(std::system(restore.c_str()), 0);
    EXPECT_EQ(look(dir_), before);
}

// What a hard link keeps, a copy on another file system keeps too: the
// access control list (its mask is no plain group bits there), every other
// extended attribute, and the holes of a sparse record file.
TEST_P(Backup, ACopyKeepsTheAccessListTheAttributesAndTheHoles) {
    BACKUP_DIRECTORY_OR_SKIP(kept);
    const fs::path game = dir_ / "VNT02.DAT";
    const std::string acl = "setfacl -m u:65534:rw,g:65534:r,m::rw '" + game.string() + "'";
    if (std::system(acl.c_str()) != 0) GTEST_SKIP() << "setfacl is missing or refused";
    const std::string value = "kept by the sysop";
    ASSERT_EQ(::setxattr(game.c_str(), "user.chronofix-test", value.data(), value.size(), 0), 0);
    // 64 MiB of which two blocks hold data.
    const fs::path sparse = dir_ / "VNT03.REC";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "start", 5, 0), 5);
        ASSERT_EQ(::pwrite(fd, "middle", 6, 32 << 20), 6);
        ASSERT_EQ(::ftruncate(fd, 64 << 20), 0);
        ::close(fd);
    }
    const std::string sparseBytes = readFile(sparse);
    const auto attributesOf = [](const fs::path& file) {
        std::vector<char> names(4096);
        const ssize_t length = ::llistxattr(file.c_str(), names.data(), names.size());
        std::map<std::string, std::string> values;
        for (ssize_t at = 0; at < length;) {
            const std::string name = names.data() + at;
            at += static_cast<ssize_t>(name.size()) + 1;
            std::vector<char> held(65536);
            const ssize_t got = ::lgetxattr(file.c_str(), name.c_str(), held.data(), held.size());
            if (got >= 0) values[name] = std::string(held.data(), static_cast<std::size_t>(got));
        }
        return values;
    };
    const auto attributes = attributesOf(game);
    ASSERT_TRUE(attributes.count("system.posix_acl_access"));
    // A file system that cannot hold them fails the backup, rightly; the
    // case is then not this one (user attributes on tmpfs came with Linux
    // 6.6).
    fs::create_directories(kept);
    const fs::path probe = kept / "probe";
    writeFile(probe, "");
    const bool holds =
        ::setxattr(probe.c_str(), "user.chronofix-test", "1", 1, 0) == 0 &&
        std::system(("setfacl -m u:65534:rw '" + probe.string() + "' 2>/dev/null").c_str()) == 0;
    fs::remove_all(kept);
    if (!holds) GTEST_SKIP() << "the backup's file system holds no user attribute or ACL";

    DetachedOutcome o = run({"--backup", kept.string(), "--add", "3", "--yes"});
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(attributesOf(kept / "VNT02.DAT"), attributes);
    struct stat was {};
    struct stat copy {};
    ASSERT_EQ(::lstat(game.c_str(), &was), 0);  // the shifted game keeps them too
    ASSERT_EQ(::lstat((kept / "VNT02.DAT").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_mode, was.st_mode);  // the mask as the group bits, as before
    ASSERT_EQ(::lstat((kept / "VNT03.REC").c_str(), &copy), 0);
    EXPECT_EQ(copy.st_size, 64 << 20);
    EXPECT_LT(copy.st_blocks * 512, 1 << 20) << "the holes were filled";
    EXPECT_TRUE(readFile(kept / "VNT03.REC") == sparseBytes);
    const std::optional<BackupManifest> manifest = manifestOf(kept);
    ASSERT_TRUE(manifest);
    platform::Checksum sum;
    sum.add(sparseBytes.data(), sparseBytes.size());
    int listed = 0;
    for (const platform::KeptFile& f : manifest->files) {
        if (f.name == "VNT03.REC") {
            ++listed;
            EXPECT_EQ(f.checksum, sum.value());
            EXPECT_EQ(f.attributes, 0u);
        } else if (f.name == "VNT02.DAT") {
            ++listed;  // the manifest tells a restore what to find on it
            EXPECT_EQ(f.attributes, attributes.size());
            EXPECT_NE(f.attributesSum, 0u);
        }
    }
    EXPECT_EQ(listed, 2);
}

// The earlier backup in DIR is never overwritten, and the run changes
// nothing at all.
TEST_P(Backup, ADirectoryThatHoldsOneOfTheNamesRefusesTheRun) {
    BACKUP_DIRECTORY_OR_SKIP(kept);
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
        for (const char* option : {"--backup", "--backups"}) {
            SCOPED_TRACE(option);
            const fs::path kept = scratch_.path() / "kept";
            c.make(kept);
            const auto before = look(dir_);
            DetachedOutcome o = run({option, kept.string(), "--add", "3", "--yes"});
            EXPECT_EQ(o.code, 73);
            EXPECT_THAT(o.err, HasSubstr("is a link, or not a directory of the user who runs"));
            EXPECT_EQ(look(dir_), before);
            EXPECT_TRUE(fs::is_empty(elsewhere));
            fs::remove_all(kept);
        }
    }
}

// After a run cut short among its renames, the backup of the next run keeps
// the set as that run finishes it, all of one shift: a backup of the mixed
// set before the recovery could never be restored to a whole one.
TEST_P(Backup, AfterAnUpdateCutShortKeepsTheFinishedSet) {
    if (GetParam()) GTEST_SKIP() << "the same on any file system";
    fs::remove(dir_ / ".chronofix-mark");  // its rename would be the first
    DetachedOutcome cut = run({"--add", "3", "--yes"}, "rename:2:EIO");
    ASSERT_EQ(cut.code, 162) << cut.err;
    ASSERT_TRUE(fs::exists(dir_ / ".chronofix-commit"));
    const fs::path kept = backupDirectory();
    // A backup that fails then says what the run did change.
    DetachedOutcome failed = run({"--backup", kept.string(), "--add", "0", "--yes"}, "link:1:EIO");
    EXPECT_NE(failed.code, 0);
    EXPECT_THAT(failed.err, HasSubstr("could not be made; an earlier run's unfinished update was "
                                      "finished first, nothing more was changed"));
    EXPECT_THAT(failed.err, HasSubstr("finished the update of"));
    EXPECT_FALSE(fs::exists(kept));
    DetachedOutcome o = run({"--backup", kept.string(), "--add", "0", "--yes"});
    ASSERT_EQ(o.code, 0) << o.err;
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

// A backup that fails half-way, or that a break ends, takes back what it
// kept, and the run changes nothing: a run after the mend finds DIR as it
// was (gone when the run made it, empty when the sysop did).
TEST_P(Backup, AFailureOrABreakWhileKeepingLeavesBothDirectoriesAsTheyWere) {
    BACKUP_DIRECTORY_OR_SKIP(kept);
    struct Case {
        const char* what;
        std::string faults;
        bool dirThere;
    };
    // The third file kept: a link beside the games, a copy's write elsewhere;
    // the second file's flush for the break, either way.
    const std::vector<Case> cases = {
        {"a failure", GetParam() ? "write:3:EIO" : "link:3:EIO", false},
        {"a break", "fsync:2:signal15", false},
        {"a break in a directory the sysop made", "fsync:2:signal15", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dirThere) {
            ASSERT_TRUE(fs::create_directory(kept));
        }
        const auto before = look(dir_);
        DetachedOutcome o = run({"--backup", kept.string(), "--add", "3", "--yes"}, c.faults);
        EXPECT_NE(o.code, 0);
        if (std::string(c.what) == "a failure") {
            EXPECT_THAT(o.err, HasSubstr("could not be made; nothing was changed"));
        } else {
            EXPECT_EQ(o.code, 255);
        }
        EXPECT_EQ(look(dir_), before);
        EXPECT_EQ(fs::exists(kept), c.dirThere);
        if (c.dirThere) {
            EXPECT_TRUE(fs::is_empty(kept));
        }
        fs::remove_all(kept);
    }
}

// When what a failed backup kept cannot be removed either, the run names the
// file it left, and that no run removes it: it is no whole backup.
TEST_P(Backup, AFailedBackupThatCannotBeTakenBackNamesWhatItLeft) {
    BACKUP_DIRECTORY_OR_SKIP(kept);
    const auto before = look(dir_);
    const std::string failure = GetParam() ? "write:3:EIO" : "link:3:EIO";
    DetachedOutcome o =
        run({"--backup", kept.string(), "--add", "3", "--yes"}, failure + ";unlink:1:EACCES");
    EXPECT_NE(o.code, 0);
    EXPECT_THAT(o.err, HasSubstr("could not be made; nothing was changed"));
    EXPECT_THAT(o.err, HasSubstr("chronofix: '" + (kept / ".chronofix-backup.new").string() +
                                 "' could not be removed (access denied); what is left of that "
                                 "backup is no whole one: remove it by hand\n"));
    EXPECT_EQ(look(dir_), before);
    EXPECT_TRUE(fs::exists(kept / ".chronofix-backup.new"));
    fs::remove_all(kept);
}

// A kill leaves a backup without its manifest: no run takes it for whole, and
// one pointed at it says what it is and what to do, and changes nothing.
TEST_P(Backup, AKillLeavesNoManifestAndTheNextRunNamesTheBackupIncomplete) {
    BACKUP_DIRECTORY_OR_SKIP(kept);
    const auto before = look(dir_);
    DetachedOutcome killed =
        run({"--backup", kept.string(), "--add", "3", "--yes"}, "fsync:2:signal9");
    ASSERT_EQ(killed.code, -1) << killed.err;
    EXPECT_EQ(look(dir_), before);
    ASSERT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(kept / manifestName));
    EXPECT_TRUE(fs::exists(kept / manifestInMakingName));

    DetachedOutcome next = run({"--backup", kept.string(), "--add", "3", "--yes"});
    EXPECT_EQ(next.code, 73);
    EXPECT_THAT(next.err, HasSubstr("holds an incomplete backup"));
    EXPECT_THAT(next.err, HasSubstr("remove the directory, or name another one; nothing was "
                                    "changed"));
    EXPECT_EQ(look(dir_), before);

    // A whole backup is refused as firmly, by what it is.
    fs::remove_all(kept);
    ASSERT_EQ(run({"--backup", kept.string(), "--add", "3", "--yes"}).code, 0);
    makeGames(scratch_.path() / "again");
    DetachedOutcome whole =
        runIn(scratch_.path() / "again", {"--backup", kept.string(), "--add", "3", "--yes"});
    EXPECT_EQ(whole.code, 73);
    EXPECT_THAT(whole.err, HasSubstr("already holds a whole backup"));
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Backup, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Elsewhere" : "Beside"; });

// --backups ROOT: a new dated backup for every run, the newest N of this game
// directory's kept, and nothing else in ROOT ever touched.
class Backups : public ::testing::Test {
  protected:
    void SetUp() override { makeGames(dir_); }

    // A shift by 0 keeps the games as they are: one game directory serves
    // for a series of runs.
    DetachedOutcome runAt(const std::string& clock, std::vector<std::string> more = {}) {
        std::vector<std::string> arguments{"--backups", root_.string(), "--add", "0", "--yes"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return runIn(dir_, arguments, clock);
    }

    ScratchDirectory scratch_{"chronofix-backups"};
    fs::path dir_ = scratch_.path() / "games";
    fs::path root_ = scratch_.path() / "backups";
};

TEST_F(Backups, EachRunMakesADatedWholeBackupTheSummaryNames) {
    for (const char* name : {"2026-12-22-060000", "2026-12-22-060000.02", "2026-12-22-060000.03"}) {
        SCOPED_TRACE(name);
        DetachedOutcome o = runAt(fixedClock);
        ASSERT_EQ(o.code, 0) << o.err;
        EXPECT_THAT(o.out, HasSubstr("; backup in '" + (root_ / name).string() + "'\n"));
        const std::optional<BackupManifest> manifest = manifestOf(root_ / name);
        ASSERT_TRUE(manifest);
        EXPECT_EQ(manifest->files.size(), 5u);  // two games, two record files, the mark
        // The next run has them to delete again.
        writeFile(dir_ / "VNT02.REC", "record two");
        writeFile(dir_ / "vnt09.rec", "record nine");
    }
    struct stat info {};
    ASSERT_EQ(::stat(root_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

TEST_F(Backups, KeepKeepsExactlyTheNewestAndTouchesNothingElse) {
    fs::create_directory(root_);
    ASSERT_EQ(::chmod(root_.c_str(), 0700), 0);
    // What is not a whole backup of this directory by Chronofix: a file of
    // the sysop's, a dated directory without a manifest, a whole backup of
    // another game directory, one that holds a file of someone else's.
    writeFile(root_ / "notes.txt", "mine");
    fs::create_directory(root_ / "2026-01-01-000000");
    writeFile(root_ / "2026-01-01-000000" / "VNT02.DAT", "a copy by hand");
    const fs::path other = scratch_.path() / "other";
    makeGames(other);
    ASSERT_EQ(
        runIn(other, {"--backups", root_.string(), "--add", "0", "--yes"}, "2026-01-02 00:00:00.00")
            .code,
        0);
    ASSERT_EQ(runAt("2026-01-03 00:00:00.00").code, 0);
    writeFile(root_ / "2026-01-03-000000" / "README", "do not remove");
    const auto snapshot = [&] {
        std::map<std::string, std::set<std::string>> entries;
        for (const auto& e : fs::directory_iterator(root_)) {
            const std::string name = e.path().filename();
            entries[name] = e.is_directory() ? namesIn(e.path()) : std::set<std::string>{};
        }
        return entries;
    };
    const auto foreign = snapshot();

    const char* clocks[] = {"2026-12-19 06:00:00.00", "2026-12-20 06:00:00.00",
                            "2026-12-21 06:00:00.00", "2026-12-22 06:00:00.00"};
    for (const char* clock : clocks) {
        writeFile(dir_ / "vnt09.rec", "record nine");
        DetachedOutcome o = runAt(clock, {"--keep", "2"});
        ASSERT_EQ(o.code, 0) << o.err;
    }
    auto now = snapshot();
    for (const auto& [name, names] : foreign) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(now.count(name));
        EXPECT_EQ(now.at(name), names);
        now.erase(name);
    }
    std::set<std::string> ours;
    for (const auto& [name, names] : now) ours.insert(name);
    EXPECT_EQ(ours, (std::set<std::string>{"2026-12-21-060000", "2026-12-22-060000"}));
    for (const std::string& name : ours) EXPECT_TRUE(manifestOf(root_ / name)) << name;
}

// An old backup that cannot be removed is told, and the shift still stands:
// the run's own backup is whole.
TEST_F(Backups, AnOldBackupThatCannotBeRemovedIsTold) {
    ASSERT_EQ(runAt("2026-12-20 06:00:00.00").code, 0);
    writeFile(dir_ / "vnt09.rec", "record nine");
    DetachedOutcome o =
        runIn(dir_, {"--backups", root_.string(), "--keep", "1", "--add", "0", "--yes"},
              "2026-12-21 06:00:00.00", "unlink:1:EACCES");
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.err,
                HasSubstr("chronofix: the old backup '" + (root_ / "2026-12-20-060000").string() +
                          "' could not be removed whole (access denied); --report "
                          "--backups tells what is left of it\n"));
    EXPECT_TRUE(manifestOf(root_ / "2026-12-21-060000"));
    EXPECT_TRUE(fs::exists(root_ / "2026-12-20-060000"));
}

// --report --backups ROOT: each whole backup with its date and games, and an
// incomplete one named as such with what to do.
TEST_F(Backups, TheReportShowsTheWholeBackupsAndAnIncompleteOne) {
    DetachedOutcome none = runIn(dir_, {"--report", "--backups", root_.string()});
    ASSERT_EQ(none.code, 0) << none.err;
    EXPECT_THAT(none.out,
                HasSubstr("\nBackups in '" + root_.string() + "': none (no such directory)\n"));
    const fs::path other = scratch_.path() / "other";
    makeGames(other);
    ASSERT_EQ(
        runIn(other, {"--backups", root_.string(), "--add", "0", "--yes"}, "2026-12-19 06:00:00.00")
            .code,
        0);
    ASSERT_EQ(runAt("2026-12-20 06:00:00.00").code, 0);
    writeFile(dir_ / "VNT02.REC", "record two");
    DetachedOutcome killed = runIn(dir_, {"--backups", root_.string(), "--add", "0", "--yes"},
                                   "2026-12-21 06:00:00.00", "fsync:2:signal9");
    ASSERT_EQ(killed.code, -1);
    ASSERT_TRUE(fs::exists(root_ / "2026-12-21-060000"));
    DetachedOutcome report = runIn(dir_, {"--report", "--backups", root_.string()});
    ASSERT_EQ(report.code, 0) << report.err;
    EXPECT_THAT(report.out,
                HasSubstr("\nBackups in '" + root_.string() + "': 2 whole, 1 incomplete\n"));
    // Another game directory's is named by it (where the line breaks depends
    // on the scratch directory's name).
    EXPECT_THAT(report.out, HasSubstr("\n2026-12-19-060000     2026-12-19 06:00:00, 2 games, 2 "
                                      "record files, the mark,"));
    EXPECT_THAT(report.out, HasSubstr("of '" + fs::canonical(other).string() + "'\n"));
    EXPECT_THAT(report.out, HasSubstr("\n2026-12-20-060000     2026-12-20 06:00:00, 2 games, 2 "
                                      "record files, the mark\n"));
    EXPECT_THAT(report.out, HasSubstr("\n2026-12-21-060000     INCOMPLETE (no manifest: a run "
                                      "making it was cut short):\n"
                                      "                      no backup, remove it\n"));

    // The next run makes a new backup and leaves the incomplete one alone.
    DetachedOutcome next = runAt("2026-12-22 06:00:00.00", {"--keep", "1"});
    ASSERT_EQ(next.code, 0) << next.err;
    EXPECT_TRUE(fs::exists(root_ / "2026-12-21-060000"));
    EXPECT_FALSE(fs::exists(root_ / "2026-12-20-060000"));
    EXPECT_TRUE(manifestOf(root_ / "2026-12-22-060000"));
}

}  // namespace
}  // namespace chronofix::testing
