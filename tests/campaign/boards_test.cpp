// The utility on game directories as boards keep them: game files owned by
// the door's account and a sysop who is not root, record files that are
// links, a game with a hard-link backup, a FAT file system. Each case runs the
// test build with every answer on the command line, in a session of its own,
// and checks every file afterwards. A run as another user is started through
// setpriv, which sets the groups, the group and the user before it starts
// the test build.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/campaign/campaign_games.h"
#include "tests/support/detached_run.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::campaign {
namespace {

namespace fs = std::filesystem;
using testing::DetachedOutcome;
using ::testing::HasSubstr;

// Ids made for the tests: no account needs to exist for them, and the notes
// then name them by number.
constexpr uid_t gameUser = 4711;
constexpr gid_t gameGroup = 4711;
constexpr uid_t sysopUser = 4712;
constexpr gid_t sysopGroup = 4712;

constexpr int ownershipExit = 78;
constexpr const char* setpriv = "/usr/bin/setpriv";

// Who runs: root when empty.
struct RunAs {
    uid_t user;
    gid_t group;
    std::vector<gid_t> groups;
};

std::string groupList(const std::vector<gid_t>& groups) {
    std::string text;
    for (gid_t g : groups) text += (text.empty() ? "" : ",") + std::to_string(g);
    return text;
}

struct Status {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    friend bool operator==(const Status&, const Status&) = default;
};

Status statusOf(const fs::path& name) {
    struct stat info {};
    if (::lstat(name.c_str(), &info) != 0) return {};
    return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

class Boards : public ::testing::Test {
  protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the tests make their users by becoming them as root";
        if (!fs::exists(setpriv)) GTEST_SKIP() << "no setpriv to start a run as another user";
        fs::create_directory(dir_);
        for (int n : {1, 2, 50, 255}) games_.push_back(makeGame(n));
    }

    // The games, each with a record file, owned by the door's account: the
    // files 0664 (one 0640), the directory 0775.
    void boardAsTheDoorKeepsIt() {
        for (const CampaignGame& g : games_) {
            const fs::path data = dir_ / dataName(g.number);
            testing::writeFile(data, g.text());
            testing::writeFile(dir_ / recordName(g.number), "record\r\n");
            for (const fs::path& file : {data, dir_ / recordName(g.number)}) {
                ASSERT_EQ(::chown(file.c_str(), gameUser, gameGroup), 0);
                ASSERT_EQ(::chmod(file.c_str(), g.number == 50 ? 0640 : 0664), 0);
            }
        }
        ASSERT_EQ(::chown(dir_.c_str(), gameUser, gameGroup), 0);
        ASSERT_EQ(::chmod(dir_.c_str(), 0775), 0);
        ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
    }

    DetachedOutcome run(const std::vector<std::string>& arguments,
                        const std::optional<RunAs>& as = std::nullopt) const {
        const std::vector<std::pair<std::string, std::string>> clock{
            {"CHRONOFIX_TEST_CLOCK", "2026-12-22 06:00:00.00"}};
        if (!as) return testing::runDetached(CHRONOFIX_TESTBUILD, arguments, dir_, clock);
        std::vector<std::string> words{"--reuid=" + std::to_string(as->user),
                                       "--regid=" + std::to_string(as->group)};
        words.push_back(as->groups.empty() ? "--clear-groups"
                                           : "--groups=" + groupList(as->groups));
        words.push_back(CHRONOFIX_TESTBUILD);
        words.insert(words.end(), arguments.begin(), arguments.end());
        return testing::runDetached(setpriv, words, dir_, clock);
    }

    DetachedOutcome shift(const std::optional<RunAs>& as = std::nullopt) const {
        return run({"--add", shiftTyped, "--yes"}, as);
    }

    std::map<std::string, std::string> snapshot() const { return testing::directorySnapshot(dir_); }

    std::map<std::string, Status> statuses() const {
        std::map<std::string, Status> found;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != ".chronofix-lock") found[e.path().filename()] = statusOf(e);
        return found;
    }

    // Every game shifted (or as it was), each game file's name the only one.
    void expectGames(bool shifted) const {
        for (const CampaignGame& g : games_) {
            EXPECT_EQ(testing::readFile(dir_ / dataName(g.number)),
                      shifted ? g.shifted() : g.text())
                << dataName(g.number);
        }
    }

    void expectOnlyGameFiles() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != ".chronofix-lock") names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        std::vector<std::string> expected;
        for (const CampaignGame& g : games_) expected.push_back(dataName(g.number));
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << "no record file and no stray file";
    }

    testing::ScratchDirectory scratch_{"chronofix-boards"};
    fs::path dir_ = scratch_.path() / "games";
    std::vector<CampaignGame> games_;
};

// A sysop who could not give a rewritten game its owner and group back is
// refused before anything is deleted, with a note saying who may run.
TEST_F(Boards, ARunThatCannotKeepOwnerOrGroupIsRefusedWithNothingTouched) {
    struct Case {
        const char* what;
        RunAs as;
        const char* note;
    };
    const Case cases[] = {
        {"in the game's group, not its owner",
         {sysopUser, sysopGroup, {gameGroup}},
         "chronofix: 'VNT01.DAT' belongs to 4711:4711, and a run as 4712:4712 cannot keep its "
         "owner; run Chronofix as 4711 or as root; nothing was changed\n"},
        {"the owner, not in the game's group",
         {gameUser, sysopGroup, {}},
         "chronofix: 'VNT01.DAT' belongs to 4711:4711, and a run as 4711:4712 cannot keep its "
         "group; run Chronofix as a member of group 4711 or as root; nothing was changed\n"},
        {"neither",
         {sysopUser, sysopGroup, {}},
         "chronofix: 'VNT01.DAT' belongs to 4711:4711, and a run as 4712:4712 cannot keep its "
         "owner and group; run Chronofix as 4711 or as root; nothing was changed\n"},
    };
    boardAsTheDoorKeepsIt();
    const auto files = snapshot();
    const auto owners = statuses();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DetachedOutcome o = shift(c.as);
        EXPECT_EQ(o.code, ownershipExit);
        EXPECT_EQ(o.err, c.note);
        EXPECT_EQ(o.out, "") << "refused before the banner";
        EXPECT_EQ(snapshot(), files) << "record files kept, games as they were";
        EXPECT_EQ(statuses(), owners);
    }
}

// The commonest wrong user: the sysop's own account on a directory only the
// door's account may write. The lock is the first thing he cannot take, but
// the line he needs says whom to run as.
TEST_F(Boards, TheSysopsOwnAccountIsToldWhomToRunAsNotAboutTheLock) {
    boardAsTheDoorKeepsIt();
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    fs::remove(dir_ / ".chronofix-lock");
    const auto files = snapshot();
    DetachedOutcome o = shift(RunAs{sysopUser, sysopGroup, {}});
    EXPECT_EQ(o.code, ownershipExit);
    EXPECT_EQ(o.err,
              "chronofix: 'VNT01.DAT' belongs to 4711:4711, and a run as 4712:4712 cannot keep its "
              "owner and group; run Chronofix as 4711 or as root; nothing was changed\n");
    EXPECT_EQ(snapshot(), files);
}

// A game of root's: only root keeps its owner, and the note says so once.
TEST_F(Boards, AGameOfRootsIsRefusedWithRootNamedOnce) {
    boardAsTheDoorKeepsIt();
    ASSERT_EQ(::chown((dir_ / "VNT01.DAT").c_str(), 0, 0), 0);
    const auto files = snapshot();
    DetachedOutcome o = shift(RunAs{gameUser, gameGroup, {}});
    EXPECT_EQ(o.code, ownershipExit);
    EXPECT_EQ(o.err,
              "chronofix: 'VNT01.DAT' belongs to root:root, and a run as 4711:4711 cannot keep its "
              "owner and group; run Chronofix as root; nothing was changed\n");
    EXPECT_EQ(snapshot(), files);
}

// The door's own account, or a sysop in its group running as it, or root:
// every game shifted with owner, group and mode as they were.
TEST_F(Boards, ARunThatMayKeepOwnerAndGroupShiftsWithBothKept) {
    struct Case {
        const char* what;
        std::optional<RunAs> as;
    };
    const Case cases[] = {
        {"the owner with the game's group", RunAs{gameUser, gameGroup, {}}},
        {"the owner, the game's group a supplementary one",
         RunAs{gameUser, sysopGroup, {sysopGroup, gameGroup}}},
        {"root", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boardAsTheDoorKeepsIt();
        std::map<std::string, Status> before;
        for (const CampaignGame& g : games_)
            before[dataName(g.number)] = statusOf(dir_ / dataName(g.number));
        DetachedOutcome o = shift(c.as);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_THAT(o.out, HasSubstr("Modifications done."));
        expectGames(true);
        expectOnlyGameFiles();
        EXPECT_EQ(statuses(), before);
    }
}

// A record file that is a link is the link: it goes, and what it names is
// neither checked nor touched, for a sysop who may not write that file and
// for root with a link of someone else.
TEST_F(Boards, ARecordFileThatIsALinkIsRemovedAsALink) {
    const fs::path elsewhere = scratch_.path() / "elsewhere";
    fs::create_directory(elsewhere);
    testing::writeFile(elsewhere / "target", "not a record\r\n");
    ASSERT_EQ(::chmod((elsewhere / "target").c_str(), 0644), 0);  // root's, read-only to others
    struct Case {
        const char* what;
        std::optional<RunAs> as;
    };
    const Case cases[] = {
        {"the door's account", RunAs{gameUser, gameGroup, {}}},
        {"root", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boardAsTheDoorKeepsIt();
        fs::remove(dir_ / "VNT01.REC");
        fs::create_symlink(elsewhere / "target", dir_ / "VNT01.REC");
        fs::remove(dir_ / "VNT02.REC");
        fs::create_symlink("no such record", dir_ / "VNT02.REC");
        fs::remove(dir_ / "VNT50.REC");
        fs::create_symlink(elsewhere, dir_ / "VNT50.REC");
        // The links of someone else: a run as root does not follow such a
        // link, and need not, to remove it.
        for (const char* link : {"VNT01.REC", "VNT02.REC", "VNT50.REC"}) {
            ASSERT_EQ(::lchown((dir_ / link).c_str(), sysopUser, sysopGroup), 0);
        }
        DetachedOutcome o = shift(c.as);
        EXPECT_EQ(o.code, 0) << o.err;
        EXPECT_THAT(
            o.out, HasSubstr("Would you like to add a constant number of days to every daynum? Y"));
        expectGames(true);
        expectOnlyGameFiles();
        EXPECT_EQ(testing::readFile(elsewhere / "target"), "not a record\r\n");
        EXPECT_EQ(statusOf(elsewhere / "target"), (Status{0, 0, 0644}));
        EXPECT_TRUE(fs::is_directory(elsewhere));
    }
}

// A hard-link backup: the report marks the game and says what a shift does;
// the shift then leaves the backup with the old daynums.
TEST_F(Boards, TheReportMarksAGameWithHardLinksAndTheShiftLeavesThemOld) {
    boardAsTheDoorKeepsIt();
    const fs::path backup = scratch_.path() / "backup";
    fs::create_directory(backup);
    fs::create_hard_link(dir_ / "VNT02.DAT", backup / "VNT02.DAT");
    fs::create_hard_link(dir_ / "VNT02.DAT", backup / "VNT02.OLD");

    DetachedOutcome report = run({"--report"});
    EXPECT_EQ(report.code, 0) << report.err;
    std::vector<std::string> rows;
    for (std::size_t at = 0, end; (end = report.out.find('\n', at)) != std::string::npos;
         at = end + 1) {
        rows.push_back(report.out.substr(at, end - at));
    }
    // A game's two lines: its own daynum, then its latest player's.
    auto rowOf = [&rows](const std::string& name) {
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
            if (rows[i].find("  " + name + " ") != std::string::npos) {
                return rows[i] + "\n" + rows[i + 1];
            }
        }
        return std::string();
    };
    EXPECT_THAT(rowOf("VNT02.DAT"), HasSubstr("\n     (3 links)  player "));
    for (const char* alone : {"VNT01.DAT", "VNT50.DAT", "VNT255.DAT"}) {
        EXPECT_THAT(rowOf(alone), ::testing::Not(HasSubstr("links"))) << alone;
        EXPECT_NE(rowOf(alone), "") << alone;
    }
    EXPECT_THAT(
        report.out,
        HasSubstr("A game file marked with links has other names (hard links, as a backup "
                  "made\nwith cp -al has): a shift gives the game a new file, and the other "
                  "names keep\nthe old daynums.\n"));

    DetachedOutcome o = shift();
    EXPECT_EQ(o.code, 0) << o.err;
    expectGames(true);
    EXPECT_EQ(testing::readFile(backup / "VNT02.DAT"), makeGame(2).text());
    EXPECT_EQ(testing::readFile(backup / "VNT02.OLD"), makeGame(2).text());

    DetachedOutcome after = run({"--report"});
    EXPECT_THAT(after.out, ::testing::Not(HasSubstr("links")));
}

// A FAT image, mounted through FUSE (or the kernel, where only loop mounts
// work): no owners, no modes to set, no extended attributes.
class FatImage {
  public:
    explicit FatImage(const fs::path& where) : image_(where / "fat.img"), mount_(where / "fat") {
        fs::create_directory(mount_);
        const std::string quiet = " >/dev/null 2>&1";
        if (std::system(("truncate -s 8M '" + image_.string() + "'" + quiet).c_str()) != 0 ||
            std::system(("mkfs.vfat '" + image_.string() + "'" + quiet).c_str()) != 0) {
            why_ = "mkfs.vfat (dosfstools) is not installed";
            return;
        }
        if (fs::exists("/dev/fuse") && std::system(("fusefat -o rw+ '" + image_.string() + "' '" +
                                                    mount_.string() + "'" + quiet)
                                                       .c_str()) == 0) {
            unmount_ = "fusermount -u '" + mount_.string() + "'";
        } else if (std::system(("mount -o loop -t vfat '" + image_.string() + "' '" +
                                mount_.string() + "'" + quiet)
                                   .c_str()) == 0) {
            unmount_ = "umount '" + mount_.string() + "'";
        } else {
            why_ = "neither FUSE (fusefat) nor a loop mount is available here";
        }
    }
    ~FatImage() {
        // Nothing is left to do about a failed unmount but to leave it.
        if (!unmount_.empty() && std::system((unmount_ + " >/dev/null 2>&1").c_str()) != 0) return;
    }
    FatImage(const FatImage&) = delete;
    FatImage& operator=(const FatImage&) = delete;

    bool mounted() const { return !unmount_.empty(); }
    const std::string& why() const { return why_; }
    const fs::path& path() const { return mount_; }

  private:
    fs::path image_;
    fs::path mount_;
    std::string unmount_;
    std::string why_;
};

TEST_F(Boards, EveryGameIsShiftedOnAFatFileSystem) {
    FatImage fat(scratch_.path());
    if (!fat.mounted()) GTEST_SKIP() << fat.why();
    dir_ = fat.path();
    for (const CampaignGame& g : games_) {
        testing::writeFile(dir_ / dataName(g.number), g.text());
        testing::writeFile(dir_ / recordName(g.number), "record\r\n");
    }
    DetachedOutcome o = shift();
    EXPECT_EQ(o.code, 0) << o.out << o.err;
    EXPECT_THAT(o.out, HasSubstr("Modifications done."));
    expectGames(true);
    expectOnlyGameFiles();
}

}  // namespace
}  // namespace chronofix::campaign
