// --restore DIR: a whole backup put back as one update. After a shift with
// --backup it gives the directory back as it was, byte for byte with owner,
// group, mode, times, access control list and attributes, record files and
// mark included; it refuses, changing nothing, an incomplete or changed
// backup, a game started since and anything odd under a name it restores;
// a link planted while it runs is never followed; and a SIGKILL at any call
// of it, then one more run, leaves every file restored or every file as
// before.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/errors.h"
#include "runtime/stops.h"
#include "tests/driver/game_fixture.h"
#include "tests/harness/pty_session.h"
#include "tests/support/detached_run.h"
#include "tests/support/private_tmpfs.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using ::testing::HasSubstr;

constexpr const char* fixedClock = "2026-12-22 06:00:00.00";

// An entry as a restore must give it back: kind, bytes, owner, group, the
// whole mode, the modification time and every extended attribute (the
// access control list among them).
struct Entry {
    std::string bytes;  // a link's target, for a link
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    std::int64_t mtimeNs = 0;
    std::map<std::string, std::string> attributes;
    friend bool operator==(const Entry&, const Entry&) = default;
};
using Snapshot = std::map<std::string, Entry>;

std::map<std::string, std::string> attributesOf(const fs::path& file) {
    std::map<std::string, std::string> found;
    char names[4096];
    const ssize_t length = ::llistxattr(file.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < length;) {
        const std::string name(names + at);
        char value[4096];
        const ssize_t size = ::lgetxattr(file.c_str(), name.c_str(), value, sizeof value);
        found[name] = size < 0 ? "?" : std::string(value, static_cast<std::size_t>(size));
        at += static_cast<ssize_t>(name.size()) + 1;
    }
    return found;
}

// Every entry but the lock file, which a run leaves by design.
Snapshot snapshot(const fs::path& dir) {
    Snapshot files;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename();
        if (name == ".chronofix-lock") continue;
        struct stat info {};
        if (::lstat(e.path().c_str(), &info) != 0) continue;
        Entry entry{{},
                    info.st_mode,
                    info.st_uid,
                    info.st_gid,
                    info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec,
                    attributesOf(e.path())};
        if (S_ISREG(info.st_mode)) entry.bytes = readFile(e.path());
        if (S_ISLNK(info.st_mode)) entry.bytes = fs::read_symlink(e.path());
        files[name] = entry;
    }
    return files;
}

std::string describe(const Snapshot& s) {
    std::string text;
    for (const auto& [name, e] : s)
        text += name + " (" + std::to_string(e.bytes.size()) + " bytes, mode " +
                std::to_string(e.mode) + ", " + std::to_string(e.attributes.size()) +
                " attributes) ";
    return text;
}

void setTime(const fs::path& file, long seconds) {
    const timespec times[2] = {{seconds, 0}, {seconds, 250000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// Three games, two record files (one in lower case), a mark; modes, times, an
// extended attribute and an access control list of their own, and, as root,
// another owner.
void makeBoard(const fs::path& dir) {
    fs::create_directory(dir);
    GameFixture game;
    const int daynums[] = {9601, 9206, 9410};
    const char* names[] = {"VNT02.DAT", "VNT05.DAT", "VNT07.DAT"};
    for (int i = 0; i < 3; ++i) {
        game.gameDaynum = daynumText(daynums[i]);
        writeFile(dir / names[i], game.text());
    }
    writeFile(dir / "VNT02.REC", "record two");
    writeFile(dir / "vnt09.rec", "record nine");
    writeFile(dir / ".chronofix-mark", "15320.250000\n");
    ASSERT_EQ(::chmod((dir / "VNT02.DAT").c_str(), 0640), 0);
    ASSERT_EQ(::chmod((dir / "VNT05.DAT").c_str(), 0604), 0);
    ASSERT_EQ(::chmod((dir / "vnt09.rec").c_str(), 0600), 0);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown((dir / "VNT05.DAT").c_str(), 65534, 65534), 0);
        ASSERT_EQ(::chown((dir / "VNT02.REC").c_str(), 65534, 0), 0);
    }
    // Where the file system holds them; the comparison covers them either way.
    (void)::setxattr((dir / "VNT07.DAT").c_str(), "user.board", "kept", 4, 0);
    const std::string acl =
        "setfacl -m u:65534:rw,m::rw '" + (dir / "VNT02.DAT").string() + "' 2>/dev/null";
    if (std::system(acl.c_str()) != 0) std::fprintf(stderr, "setfacl: no access list set\n");
    long seconds = 1000000000;
    for (const char* name : {"VNT02.DAT", "VNT05.DAT", "VNT07.DAT", "VNT02.REC", "vnt09.rec"})
        setTime(dir / name, seconds += 86400);
}

DetachedOutcome runIn(const fs::path& dir, const std::vector<std::string>& arguments,
                      const std::string& faults = "") {
    std::vector<std::pair<std::string, std::string>> environment{
        {"CHRONOFIX_TEST_CLOCK", fixedClock}};
    if (!faults.empty()) environment.emplace_back("CHRONOFIX_TEST_FAULTS", faults);
    return runDetached(CHRONOFIX_TESTBUILD, arguments, dir, environment);
}

// `cp -a`, which keeps owners, modes, times and attributes, for the saved
// states of a table's cases.
void copyAll(const fs::path& from, const fs::path& to) {
    std::error_code ignored;
    fs::remove_all(to, ignored);
    const std::string copy = "cp -a '" + from.string() + "' '" + to.string() + "'";
    ASSERT_EQ(std::system(copy.c_str()), 0);
}

class Restore : public ::testing::Test {
  protected:
    // The board, its snapshot, then a shift that kept it in `kept_`.
    void SetUp() override {
        makeBoard(dir_);
        original_ = snapshot(dir_);
        DetachedOutcome o = runIn(dir_, {"--backup", kept_.string(), "--add", "3", "--yes"});
        ASSERT_EQ(o.code, 0) << o.err;
        shifted_ = snapshot(dir_);
        ASSERT_NE(shifted_, original_);
        ASSERT_FALSE(shifted_.count("VNT02.REC"));
    }

    DetachedOutcome restore(const std::string& faults = "") {
        return runIn(dir_, {"--restore", kept_.string(), "--yes"}, faults);
    }

    harness::PtyOptions terminalRun() const {
        harness::PtyOptions o;
        o.argv = {CHRONOFIX_TESTBUILD, "--restore", kept_.string()};
        o.workingDirectory = dir_;
        o.environment = {std::string("CHRONOFIX_TEST_CLOCK=") + fixedClock};
        o.columns = 200;
        return o;
    }

    // One more run on the terminal, answered No: it finishes or undoes what
    // the run before left, and changes nothing else.
    void runAnsweringNo() {
        harness::PtySession s(terminalRun());
        ASSERT_TRUE(s.waitForText("Restore 3 games from")) << s.screenText();
        s.send("n");
        harness::PtyExit e = s.waitForExit();
        ASSERT_TRUE(e.ended);
        EXPECT_EQ(e.code, 0) << s.screenText();
        EXPECT_THAT(s.screenText(), HasSubstr("No modifications done."));
    }

    ScratchDirectory scratch_{"chronofix-restore"};
    fs::path dir_ = scratch_.path() / "games";
    fs::path kept_ = scratch_.path() / "kept";
    Snapshot original_;
    Snapshot shifted_;
};

TEST_F(Restore, AfterAShiftGivesBackTheDirectoryAsItWas) {
    DetachedOutcome o = restore();
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("Restore 3 games from '" + kept_.string() + "'? Y\n"));
    EXPECT_THAT(o.out, HasSubstr("Modifications done.\n"));
    EXPECT_THAT(o.out, HasSubstr("chronofix: '" + fs::canonical(dir_).string() +
                                 "': restored 3 games from '" + kept_.string() + "'\n"));
    EXPECT_EQ(o.err, "");
    const Snapshot now = snapshot(dir_);
    EXPECT_EQ(now, original_) << "now: " << describe(now) << "\nwas: " << describe(original_);
    // Each is a file of its own, not the backup's: a later shift leaves the
    // backup as it is.
    struct stat game {
    }, kept{};
    ASSERT_EQ(::stat((dir_ / "VNT05.DAT").c_str(), &game), 0);
    ASSERT_EQ(::stat((kept_ / "VNT05.DAT").c_str(), &kept), 0);
    EXPECT_NE(game.st_ino, kept.st_ino);
}

// The same from a backup on another file system, which holds copies: what
// the copy kept (access list, attributes, owners, times) comes back too.
TEST_F(Restore, FromACopyOnAnotherFileSystemGivesBackTheDirectoryAsItWas) {
    const fs::path on = scratch_.path() / "elsewhere";
    fs::create_directory(on);
    PrivateTmpfs tmpfs(on);
    if (!tmpfs.ready()) GTEST_SKIP() << "no file system of the test's own: " << tmpfs.why();
    const fs::path copy = tmpfs.path() / "kept";
    // The board as it was once more, shifted with its backup on the tmpfs.
    fs::remove_all(dir_);
    makeBoard(dir_);
    original_ = snapshot(dir_);
    DetachedOutcome o = runIn(dir_, {"--backup", copy.string(), "--add", "3", "--yes"});
    ASSERT_EQ(o.code, 0) << o.err;
    ASSERT_NE(snapshot(dir_), original_);
    o = runIn(dir_, {"--restore", copy.string(), "--yes"});
    ASSERT_EQ(o.code, 0) << o.err;
    const Snapshot now = snapshot(dir_);
    EXPECT_EQ(now, original_) << "now: " << describe(now) << "\nwas: " << describe(original_);
}

// A record file of any size comes back, its holes kept: a sparse one of
// 64 MB is read and written by its data alone.
TEST_F(Restore, ASparseRecordFileComesBackWithItsHoles) {
    fs::remove_all(dir_);
    fs::remove_all(kept_);
    makeBoard(dir_);
    const fs::path sparse = dir_ / "VNT05.REC";
    {
        const int fd = ::open(sparse.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::pwrite(fd, "start", 5, 0), 5);
        ASSERT_EQ(::pwrite(fd, "end", 3, 64 << 20), 3);
        ::close(fd);
    }
    struct stat was {};
    ASSERT_EQ(::stat(sparse.c_str(), &was), 0);
    if (was.st_blocks * 512 > (1 << 20)) GTEST_SKIP() << "the file system keeps no holes";
    original_ = snapshot(dir_);
    ASSERT_EQ(runIn(dir_, {"--backup", kept_.string(), "--add", "3", "--yes"}).code, 0);
    ASSERT_FALSE(fs::exists(sparse));
    DetachedOutcome o = restore();
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(snapshot(dir_), original_);
    struct stat now {};
    ASSERT_EQ(::stat(sparse.c_str(), &now), 0);
    EXPECT_LE(now.st_blocks * 512, 1 << 20) << "the holes were filled";
}

TEST_F(Restore, AsksOnceOnTheTerminalAndOnlyYGoesOn) {
    {
        harness::PtySession s(terminalRun());
        ASSERT_TRUE(s.waitForText("Restore 3 games from '" + kept_.string() + "'?"));
        s.send("x");
        harness::PtyExit e = s.waitForExit();
        ASSERT_TRUE(e.ended);
        EXPECT_EQ(e.code, 0);
        EXPECT_THAT(s.screenText(), HasSubstr("No modifications done."));
        EXPECT_EQ(snapshot(dir_), shifted_);
    }
    harness::PtySession s(terminalRun());
    ASSERT_TRUE(s.waitForText("Restore 3 games from"));
    s.send("y");
    harness::PtyExit e = s.waitForExit();
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.code, 0) << s.screenText();
    EXPECT_THAT(s.screenText(), HasSubstr("Modifications done."));
    EXPECT_THAT(s.screenText(), HasSubstr("restored 3 games from"));
    EXPECT_EQ(snapshot(dir_), original_);
    // Without a terminal and without --yes nothing is asked, and nothing done.
    DetachedOutcome o = runIn(dir_, {"--restore", kept_.string()});
    EXPECT_EQ(o.code, 1);
    EXPECT_EQ(snapshot(dir_), original_);
}

// Each refusal ends the run before anything changes, with one line naming
// what it is about; a link's target is never written.
TEST_F(Restore, RefusesWhatCannotBeRestoredAndChangesNothing) {
    const fs::path saved = scratch_.path() / "saved";
    const fs::path savedKept = scratch_.path() / "saved-kept";
    copyAll(dir_, saved);
    copyAll(kept_, savedKept);
    const fs::path victim = scratch_.path() / "victim";
    struct Case {
        std::string what;
        std::function<void()> plant;
        int code;
        std::string line;
    };
    auto link = [&](const std::string& name) {
        std::error_code ignored;
        fs::remove(dir_ / name, ignored);
        fs::create_symlink(victim, dir_ / name);
    };
    const std::vector<Case> cases = {
        {"a backup without its manifest (a kill while it was made)",
         [&] { fs::rename(kept_ / ".chronofix-backup", kept_ / ".chronofix-backup.new"); },
         backupNotRestorableExit, "holds an incomplete backup"},
        {"a manifest cut short",
         [&] {
             const std::string text = readFile(kept_ / ".chronofix-backup");
             writeFile(kept_ / ".chronofix-backup", text.substr(0, text.size() - 9));
         },
         backupNotRestorableExit, "holds an incomplete backup"},
        {"no backup at all", [&] { fs::remove(kept_ / ".chronofix-backup"); },
         backupNotRestorableExit, "holds no backup"},
        {"a kept game changed",
         [&] { writeFile(kept_ / "VNT05.DAT", readFile(kept_ / "VNT05.DAT") + "x"); },
         backupNotRestorableExit, "'VNT05.DAT' is not as the manifest gives it"},
        {"a kept record file gone", [&] { fs::remove(kept_ / "vnt09.rec"); },
         backupNotRestorableExit, "'vnt09.rec' is missing"},
        {"a backup others may write", [&] { ASSERT_EQ(::chmod(kept_.c_str(), 0777), 0); },
         backupNotRestorableExit, "is a link, or not"},
        {"a game started since",
         [&] { writeFile(dir_ / "VNT11.DAT", readFile(dir_ / "VNT07.DAT")); }, restoreRefusedExit,
         "'VNT11.DAT' is in the game directory but not in the backup"},
        {"a record file written since", [&] { writeFile(dir_ / "VNT07.REC", "new"); },
         restoreRefusedExit, "'VNT07.REC' is in the game directory but not in the backup"},
        {"a link under a game's name", [&] { link("VNT05.DAT"); }, restoreRefusedExit,
         "'VNT05.DAT' in the game directory is a symbolic link"},
        {"a link under a record file's name", [&] { link("VNT02.REC"); }, restoreRefusedExit,
         "'VNT02.REC' in the game directory is a symbolic link"},
        {"a link under the mark's name", [&] { link(".chronofix-mark"); }, restoreRefusedExit,
         "'.chronofix-mark' in the game directory is a symbolic link"},
        {"a directory under a record file's name",
         [&] { fs::create_directory(dir_ / "vnt09.rec"); }, restoreRefusedExit,
         "'vnt09.rec' in the game directory is a directory"},
        {"a FIFO under a record file's name",
         [&] { ASSERT_EQ(::mkfifo((dir_ / "VNT02.REC").c_str(), 0644), 0); }, restoreRefusedExit,
         "'VNT02.REC' in the game directory is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        copyAll(saved, dir_);
        copyAll(savedKept, kept_);
        writeFile(victim, "root's own file");
        c.plant();
        const Snapshot before = snapshot(dir_);
        const Snapshot keptBefore = snapshot(kept_);
        DetachedOutcome o = restore();
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_THAT(o.err, HasSubstr(c.line));
        EXPECT_THAT(o.err, HasSubstr("nothing was changed"));
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_THAT(o.out, ::testing::Not(HasSubstr("Restore 3 games")));
        EXPECT_EQ(snapshot(dir_), before);
        EXPECT_EQ(snapshot(kept_), keptBefore);
        EXPECT_EQ(readFile(victim), "root's own file");
    }
}

TEST_F(Restore, ABackupOfAnotherGameDirectoryIsRefused) {
    const fs::path other = scratch_.path() / "other";
    copyAll(dir_, other);
    const Snapshot before = snapshot(other);
    DetachedOutcome o = runIn(other, {"--restore", kept_.string(), "--yes"});
    EXPECT_EQ(o.code, backupNotRestorableExit);
    EXPECT_THAT(o.err, HasSubstr("was made of '" + fs::canonical(dir_).string() + "'"));
    EXPECT_EQ(snapshot(other), before);
}

// What names must not be there may appear while the restore runs: between
// the checks at the start and the journal, a link under a name that was
// absent ends the run with nothing changed; between two renames, a link
// under one that was absent stops the renames there, and is neither
// followed nor replaced (once it is moved away, the next run finishes the
// restore), and one under a present name is replaced by the rename as any
// file there would be, never followed.
TEST_F(Restore, ALinkPlantedWhileItRunsIsNeverFollowed) {
    const fs::path victim = scratch_.path() / "victim";
    const fs::path saved = scratch_.path() / "saved";
    copyAll(dir_, saved);
    // Plants the link once `ready`; gives the run's exit code, having seen
    // that the file it names was never written.
    auto plantWhen = [&](const std::string& faults, const std::function<bool()> ready,
                         const std::string& name) {
        writeFile(victim, "root's own file");
        harness::PtyOptions o = terminalRun();
        o.argv.push_back("--yes");
        o.environment.push_back("CHRONOFIX_TEST_FAULTS=" + faults);
        harness::PtySession s(o);
        const auto until = std::chrono::steady_clock::now() + 5s;
        while (!ready() && std::chrono::steady_clock::now() < until) s.settle(1ms, 2ms);
        EXPECT_TRUE(ready()) << s.screenText();
        std::error_code ignored;
        fs::remove(dir_ / name, ignored);
        fs::create_symlink(victim, dir_ / name);
        harness::PtyExit e = s.waitForExit();
        EXPECT_TRUE(e.ended);
        EXPECT_EQ(readFile(victim), "root's own file");
        return e.code;
    };
    // The run refused there, naming the name, and left the link as it was.
    auto refusedAt = [&](int code, const std::string& name) {
        EXPECT_NE(code, 0);
        EXPECT_EQ(fs::read_symlink(dir_ / name), victim);
    };
    auto stagedEverything = [&] {
        int staged = 0;
        for (const auto& e : fs::directory_iterator(dir_))
            staged += e.path().filename().string().find(".chronofix-") != std::string::npos &&
                              e.path().filename().string().starts_with(".VNT")
                          ? 1
                          : 0;
        return staged == 4;  // the games and VNT02.REC; vnt09.rec and the mark come after
    };
    {
        SCOPED_TRACE("before the journal, under a name that was absent");
        refusedAt(plantWhen("create:1:delay1000:.chronofix-commit", stagedEverything, "vnt09.rec"),
                  "vnt09.rec");
        Snapshot expected = shifted_;
        expected.erase("vnt09.rec");
        Snapshot now = snapshot(dir_);
        now.erase("vnt09.rec");
        EXPECT_EQ(now, expected);
    }
    // The first rename is held a second; the journal is written and every
    // member checked within a few milliseconds of its create.
    auto journalWritten = [&] {
        if (!fs::exists(dir_ / ".chronofix-commit")) return false;
        std::this_thread::sleep_for(300ms);
        return true;
    };
    {
        SCOPED_TRACE("between the renames, under the last name");
        copyAll(saved, dir_);
        EXPECT_EQ(plantWhen("rename:1:delay1000:.chronofix", journalWritten, ".chronofix-mark"), 0);
        EXPECT_EQ(snapshot(dir_), original_);
    }
    {
        SCOPED_TRACE("between the renames, under a name that was absent");
        copyAll(saved, dir_);
        refusedAt(plantWhen("rename:1:delay1000:.chronofix", journalWritten, "vnt09.rec"),
                  "vnt09.rec");
        fs::remove(dir_ / "vnt09.rec");
        runAnsweringNo();
        EXPECT_EQ(snapshot(dir_), original_);
        EXPECT_EQ(readFile(victim), "root's own file");
    }
}

// A SIGKILL at every call of a restore (every call the fault seam sees, of
// every kind, from the first to the last), then one more run: every file
// restored, or every file as it was before the restore, and nothing else.
TEST_F(Restore, ASigkillAtEveryCallThenOneMoreRunLeavesAllRestoredOrAllAsBefore) {
    const fs::path saved = scratch_.path() / "saved";
    copyAll(dir_, saved);
    int restored = 0;
    int asBefore = 0;
    int finishedByTheNextRun = 0;
    for (const char* call : platform::callNames) {
        for (int nth = 1;; ++nth) {
            SCOPED_TRACE(std::string("SIGKILL at ") + call + " " + std::to_string(nth));
            copyAll(saved, dir_);
            DetachedOutcome o = restore(std::string(call) + ":" + std::to_string(nth) + ":signal9");
            if (o.code == 0) {
                // No such call: the restore ran through.
                EXPECT_EQ(snapshot(dir_), original_);
                break;
            }
            EXPECT_EQ(o.code, -1) << o.err;
            const bool pending = fs::exists(dir_ / ".chronofix-commit");
            runAnsweringNo();
            const Snapshot now = snapshot(dir_);
            const bool all = now == original_;
            const bool none = now == shifted_;
            EXPECT_TRUE(all || none) << "left: " << describe(now);
            restored += all ? 1 : 0;
            asBefore += none ? 1 : 0;
            finishedByTheNextRun += all && pending ? 1 : 0;
            if (nth > 400) break;  // no restore makes that many calls of a kind
        }
    }
    std::printf(
        "Restore kills: %d left every file restored (%d finished by the next run), %d "
        "every file as before\n",
        restored, finishedByTheNextRun, asBefore);
    EXPECT_GT(finishedByTheNextRun, 0);
    EXPECT_GT(asBefore, 10);
}

}  // namespace
}  // namespace chronofix::testing
