// The temporary file of a rewrite is judged by the owner, group and mode it
// ends up with: a file system that refuses an attribute call is no failure
// when the call would have changed nothing, and a rewrite that cannot give
// the new file the old one's owner or group is refused.
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "store/gamerecord.h"
#include "store_fixture.h"
#include "tests/store/game_io.h"

namespace chronofix::storetest {
namespace {

using Lines = std::vector<std::string>;
using platform::Call;
using platform::Fault;

// Ids made for the tests: no account needs to exist for them.
constexpr uid_t gameUser = 4711;
constexpr gid_t gameGroup = 4711;
constexpr uid_t sysopUser = 4712;
constexpr gid_t sysopGroup = 4712;

bool runAsRoot() {
    return ::geteuid() == 0;
}

// Becomes `user` with `group` and the supplementary `groups`, for good.
bool become(uid_t user, gid_t group, const std::vector<gid_t>& groups) {
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(group) == 0 &&
           ::setuid(user) == 0;
}

struct Status {
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    friend bool operator==(const Status&, const Status&) = default;
};

Status statusOf(const char* name) {
    struct stat info {};
    if (::stat(name, &info) != 0) return {};
    return {info.st_uid, info.st_gid, info.st_mode & 07777};
}

class Attributes : public GameDirectory {
  protected:
    void SetUp() override {
        GameDirectory::SetUp();
        original_ = joined(canonicalLines());
        put("VNT07.DAT", original_);
        Lines lines = canonicalLines();
        lines[gameDaynumLine - 1] = " 3.81875000000000E+0003";
        rewritten_ = joined(lines);
    }

    // Reads game 7 and writes it back moved by one day, in a child; 77 when
    // the rewrite went through.
    ChildRun rewrite(const platform::FaultHook& hook, const std::function<bool()>& before = {}) {
        return runInChild([&] {
            if (before && !before()) ::_exit(99);
            ReadGame read = readGameFileAsRun("VNT07.DAT");
            platform::setFaultHook(hook);
            read.game.gameDaynum = wideToReal6(3818.75L);
            writeGameAsRun("VNT07.DAT", read.game, read.source);
        });
    }

    std::string original_;
    std::string rewritten_;
};

platform::FaultHook failAttributes(int error) {
    return [error](Call call, const char*) {
        return call == Call::attributes && error != 0 ? Fault::fail(error) : Fault::none();
    };
}

// A file system that has no modes, owners or extended attributes to set
// (FAT through FUSE says ENOSYS to all of them) still takes a game whose
// mode the new file already has; where the mode would have to change, the
// rewrite is refused with the call's failure and the game stays as it was.
TEST_F(Attributes, ARefusedCallMattersOnlyWhereTheResultDiffers) {
    struct Case {
        const char* what;
        mode_t mode;
        int error;
        int exitCode;
    };
    const Case cases[] = {
        {"the temporary file's own mode, ENOSYS", 0600, ENOSYS, 77},
        {"the temporary file's own mode, ENOTSUP", 0600, ENOTSUP, 77},
        {"another mode, ENOSYS", 0644, ENOSYS, 162},
        {"another mode, EPERM", 0640, EPERM, 5},
        {"another mode, no fault", 0644, 0, 77},
    };
    // The create leaves the temporary file its owner's bits alone, so that
    // any other mode has to be set after the writes.
    const mode_t umaskBefore = ::umask(077);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("VNT07.DAT", original_);
        ASSERT_EQ(::chmod("VNT07.DAT", c.mode), 0);
        ChildRun run = rewrite(failAttributes(c.error));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(contents("VNT07.DAT"), c.exitCode == 77 ? rewritten_ : original_);
        EXPECT_EQ(statusOf("VNT07.DAT").mode, c.mode);
        EXPECT_EQ(names(), Lines{"VNT07.DAT"}) << "no temporary file is left";
        if (c.exitCode != 77) {
            EXPECT_THAT(run.output, failureMessage(c.exitCode));
        }
    }
    ::umask(umaskBefore);
}

// Where owner and group already match, only the list of extended attributes
// is asked for before the writes; a mode the temporary file was made with is
// not set again after them, nor its status read again (without setuid,
// setgid or a capability, a write clears nothing).
TEST_F(Attributes, NoCallIsMadeThatWouldChangeNothing) {
    ASSERT_EQ(::chmod("VNT07.DAT", 0600), 0);
    ChildRun run = runInChild([] {
        ReadGame read = readGameFileAsRun("VNT07.DAT");
        platform::resetCallCounts();
        writeGameAsRun("VNT07.DAT", read.game, read.source);
        const auto& counts = platform::callCounts();
        if (counts[Call::attributes] != 1) ::_exit(static_cast<int>(10 + counts[Call::attributes]));
        if (counts[Call::status] != 1) ::_exit(static_cast<int>(30 + counts[Call::status]));
    });
    EXPECT_EQ(run.exitCode, 77) << "10 + attribute calls, or 30 + status calls";
}

// As root, every owner and group: the owner and the group are each set where
// they differ, and a refused change of either refuses the rewrite.
TEST_F(Attributes, RootGivesTheNewFileTheOwnerAndTheGroup) {
    if (!runAsRoot()) GTEST_SKIP() << "only root can give a file away";
    struct Case {
        uid_t owner;
        gid_t group;
    };
    for (Case c : {Case{gameUser, gameGroup}, Case{0, gameGroup}, Case{gameUser, 0}}) {
        SCOPED_TRACE(std::to_string(c.owner) + ":" + std::to_string(c.group));
        put("VNT07.DAT", original_);
        ASSERT_EQ(::chown("VNT07.DAT", c.owner, c.group), 0);
        ASSERT_EQ(::chmod("VNT07.DAT", 02664), 0);  // setgid: cleared by a change of owner
        const Status before = statusOf("VNT07.DAT");
        EXPECT_EQ(rewrite({}).exitCode, 77);
        EXPECT_EQ(contents("VNT07.DAT"), rewritten_);
        EXPECT_EQ(statusOf("VNT07.DAT"), before);

        // The same where the file system refuses to change ownership.
        put("VNT07.DAT", original_);
        ASSERT_EQ(::chown("VNT07.DAT", c.owner, c.group), 0);
        ChildRun refused = rewrite(failAttributes(ENOSYS));
        EXPECT_EQ(refused.exitCode, 162);
        EXPECT_EQ(contents("VNT07.DAT"), original_);
        EXPECT_EQ(names(), Lines{"VNT07.DAT"});
    }
}

// A sysop who is not root: the group is kept when he is in it, and a game he
// does not own is never handed to him.
TEST_F(Attributes, ASysopKeepsTheGroupAndNeverTakesTheGame) {
    if (!runAsRoot()) GTEST_SKIP() << "the test makes its users by becoming them";
    ASSERT_EQ(::chmod(".", 0777), 0);
    struct Case {
        const char* what;
        uid_t runUser;
        gid_t runGroup;
        std::vector<gid_t> groups;
        int exitCode;
    };
    const Case cases[] = {
        {"the owner, the game's group a supplementary one", gameUser, sysopGroup, {gameGroup}, 77},
        {"the owner, with the game's group his own", gameUser, gameGroup, {}, 77},
        {"in the group, not the owner", sysopUser, sysopGroup, {gameGroup}, 5},
        {"the owner, not in the group", gameUser, sysopGroup, {}, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("VNT07.DAT", original_);
        ASSERT_EQ(::chown("VNT07.DAT", gameUser, gameGroup), 0);
        ASSERT_EQ(::chmod("VNT07.DAT", 0666), 0);
        const Status before = statusOf("VNT07.DAT");
        ChildRun run = rewrite({}, [&] { return become(c.runUser, c.runGroup, c.groups); });
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(contents("VNT07.DAT"), c.exitCode == 77 ? rewritten_ : original_);
        EXPECT_EQ(statusOf("VNT07.DAT"), before) << "owner, group and mode as they were";
        EXPECT_EQ(names(), Lines{"VNT07.DAT"});
    }
}

// Until its group is the game's, the temporary file lets no one else in: in
// a setgid directory of another group it is made 0600, where it could
// otherwise be opened by that group's members, who would keep a handle on
// the game once it is renamed. Made with the game's group, it has the game's
// own bits from the start.
TEST_F(Attributes, ATemporaryFileOfAnotherGroupIsMadeForItsOwnerAlone) {
    if (!runAsRoot()) GTEST_SKIP() << "giving the directory another group takes root";
    struct Case {
        const char* what;
        bool otherGroup;
        mode_t seen;  // the temporary file's bits at its first status
    };
    const Case cases[] = {{"a setgid directory of another group", true, 0600},
                          {"the game's own group", false, 0640}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        put("VNT07.DAT", original_);
        ASSERT_EQ(::chown("VNT07.DAT", 0, 0), 0);
        ASSERT_EQ(::chmod("VNT07.DAT", 0640), 0);
        ASSERT_EQ(::chown(".", 0, c.otherGroup ? gameGroup : 0), 0);
        ASSERT_EQ(::chmod(".", c.otherGroup ? 02775 : 0755), 0);
        const mode_t umaskBefore = ::umask(022);
        ChildRun run = rewrite([](Call call, const char* path) {
            if (call == Call::status && path != nullptr && std::strstr(path, ".chronofix-")) {
                struct stat info {};
                if (::stat(path, &info) == 0 && (info.st_mode & 07777) != 0600 &&
                    (info.st_mode & 07777) != 0640)
                    ::_exit(90);
                if ((info.st_mode & 07777) == 0600) ::_exit(86);
                if ((info.st_mode & 07777) == 0640) ::_exit(84);
            }
            return Fault::none();
        });
        ::umask(umaskBefore);
        EXPECT_EQ(run.exitCode, c.seen == 0600 ? 86 : 84);
    }
    ASSERT_EQ(::chmod(".", 0755), 0);
}

}  // namespace
}  // namespace chronofix::storetest
