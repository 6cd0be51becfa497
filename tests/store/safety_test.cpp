// A run writes only the file it read and keeps every attribute of it; it
// finds only regular files, tells a missing file from a failing system, and
// settles its directory before it changes anything. The races are made
// deterministic through the seam: a hook does the swap at the moment of a
// call between the read and the rename.
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "platform/directory.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"
#include "store/startchecks.h"
#include "store_fixture.h"
#include "tests/store/game_io.h"

namespace chronofix::storetest {
namespace {

using Lines = std::vector<std::string>;
using platform::Call;
using platform::Fault;

bool runAsRoot() {
    return ::geteuid() == 0;
}

class Safety : public GameDirectory {
  protected:
    void SetUp() override {
        GameDirectory::SetUp();
        original_ = joined(canonicalLines());
        put("VNT07.DAT", original_);
        outside_.emplace("chronofix-outside");
        secret_ = outside_->path() / "secret";
        put(secret_, "root only\n");
        ASSERT_EQ(::chmod(secret_.c_str(), 0600), 0);
    }

    // The child's standard error goes to a file outside the game directory.
    fs::path noteFile() const { return outside_->path() / "note"; }
    void noteToFile() const {
        int fd = ::open(noteFile().c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) ::dup2(fd, 2);
    }
    std::string note() const { return fs::exists(noteFile()) ? contents(noteFile()) : ""; }

    // Reads game 7 and writes it back moved by a day, the hook installed in
    // between (a read and its rewrite, as the update pass makes them).
    ChildRun rewriteWith(platform::FaultHook hook) {
        return runInChild([this, hook] {
            noteToFile();
            ReadGame read = readGameFileAsRun("VNT07.DAT");
            platform::setFaultHook(hook);
            read.game.gameDaynum = wideToReal6(3818.75L);
            writeGameAsRun("VNT07.DAT", read.game, read.source);
        });
    }

    // A hook that calls `swap` once, at the first call of kind `at`.
    static platform::FaultHook once(Call at, std::function<void()> swap) {
        return [at, swap, done = false](Call call, const char*) mutable {
            if (call == at && !done) {
                done = true;
                swap();
            }
            return Fault::none();
        };
    }

    std::string original_;
    std::optional<testing::ScratchDirectory> outside_;
    fs::path secret_;
};

// Between the read and the rename the name is made to point elsewhere: the
// file elsewhere is never written, and a name that no longer holds the file
// read ends the run with nothing changed.
TEST_F(Safety, ANameSwappedBetweenTheReadAndTheRenameSendsNoWriteElsewhere) {
    struct Case {
        const char* what;
        Call at;
        bool throughLink;  // VNT07.DAT a link to games/seven.dat to begin with
        std::function<void(const fs::path& secret)> swap;
        int exitCode;
    };
    const Case cases[] = {
        {"the game file made a link to the secret file", Call::create, false,
         [](const fs::path& secret) {
             fs::remove("VNT07.DAT");
             fs::create_symlink(secret, "VNT07.DAT");
         },
         162},
        {"the same, at the flush", Call::fsync, false,
         [](const fs::path& secret) {
             fs::remove("VNT07.DAT");
             fs::create_symlink(secret, "VNT07.DAT");
         },
         162},
        {"another file renamed over the game file", Call::create, false,
         [](const fs::path&) {
             put("other", "another file\n");
             fs::rename("other", "VNT07.DAT");
         },
         162},
        {"the link swapped to the secret file", Call::create, true,
         [](const fs::path& secret) {
             fs::remove("VNT07.DAT");
             fs::create_symlink(secret, "VNT07.DAT");
         },
         77},
        {"another file renamed over the file the link names", Call::create, true,
         [](const fs::path&) {
             put("games/other", "another file\n");
             fs::rename("games/other", "games/seven.dat");
         },
         162},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove_all("games", ignored);
        fs::remove("VNT07.DAT", ignored);
        put("VNT07.DAT", original_);
        if (c.throughLink) {
            fs::create_directory("games");
            fs::rename("VNT07.DAT", "games/seven.dat");
            fs::create_symlink("games/seven.dat", "VNT07.DAT");
        }
        ChildRun run = rewriteWith(once(c.at, [&] { c.swap(secret_); }));
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(contents(secret_), "root only\n");
        EXPECT_EQ(names(outside_->path()), (Lines{"note", "secret"}));
        if (c.exitCode == 162) {
            EXPECT_THAT(run.output, failureMessage(162));
            EXPECT_THAT(note(), ::testing::HasSubstr("'VNT07.DAT' was replaced by another file"));
        } else {
            // The file that was read got the new content; the link is as the
            // swap left it.
            EXPECT_NE(contents("games/seven.dat"), original_);
            EXPECT_EQ(fs::read_symlink("VNT07.DAT"), secret_);
        }
        for (const std::string& name : names()) {
            EXPECT_FALSE(name.starts_with(".")) << "temporary file left: " << name;
        }
        if (fs::exists("games")) {
            for (const std::string& name : names("games")) EXPECT_FALSE(name.starts_with("."));
        }
    }
}

// As root, a link owned by someone else than root or the owner of the file
// it names is not followed; the sticky-directory rule of the kernel.
TEST_F(Safety, ARootRunFollowsOnlyALinkOwnedByRootOrByItsTargetsOwner) {
    const passwd* nobody = ::getpwnam("nobody");
    if (!runAsRoot() || nobody == nullptr) GTEST_SKIP() << "needs root and the user nobody";
    struct Case {
        const char* what;
        bool linkOwnedByNobody;
        bool targetOwnedByNobody;
        bool followed;
    };
    const Case cases[] = {
        {"a link of root's to a file of root's", false, false, true},
        {"a link of nobody's to a file of nobody's", true, true, true},
        {"a link of root's to a file of nobody's", false, true, true},
        {"a link of nobody's to a file of root's", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::error_code ignored;
        fs::remove("VNT07.DAT", ignored);
        put(outside_->path() / "seven", original_);
        uid_t owner = c.targetOwnedByNobody ? nobody->pw_uid : 0;
        ASSERT_EQ(::chown((outside_->path() / "seven").c_str(), owner, owner), 0);
        fs::create_symlink(outside_->path() / "seven", "VNT07.DAT");
        uid_t linkOwner = c.linkOwnedByNobody ? nobody->pw_uid : 0;
        ASSERT_EQ(::lchown("VNT07.DAT", linkOwner, linkOwner), 0);
        ChildRun run = rewriteWith({});
        if (c.followed) {
            EXPECT_EQ(run.exitCode, 77);
            EXPECT_NE(contents(outside_->path() / "seven"), original_);
        } else {
            EXPECT_EQ(run.exitCode, 5);
            EXPECT_THAT(run.output, failureMessage(5));
            EXPECT_EQ(contents(outside_->path() / "seven"), original_);
            EXPECT_THAT(note(), ::testing::HasSubstr("'VNT07.DAT' is a symbolic link that a run as "
                                                     "root does not follow"));
        }
        EXPECT_TRUE(fs::is_symlink("VNT07.DAT"));
    }
}

// The whole mode (setuid, setgid and sticky too) and every extended
// attribute come back on the rewritten file.
TEST_F(Safety, EveryAttributeIsKept) {
    ASSERT_EQ(::chmod("VNT07.DAT", 07654), 0);
    bool userAttributes = ::setxattr("VNT07.DAT", "user.chronofix", "kept", 4, 0) == 0;
    bool acl = std::system("setfacl -m u:nobody:rw VNT07.DAT 2>/dev/null") == 0;
    struct stat before {};
    ASSERT_EQ(::stat("VNT07.DAT", &before), 0);
    char aclBefore[512];
    ssize_t aclLength =
        acl ? ::getxattr("VNT07.DAT", "system.posix_acl_access", aclBefore, sizeof aclBefore) : -1;
    ChildRun run = rewriteWith({});
    EXPECT_EQ(run.exitCode, 77);
    EXPECT_NE(contents("VNT07.DAT"), original_);
    struct stat after {};
    ASSERT_EQ(::stat("VNT07.DAT", &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_gid, before.st_gid);
    if (userAttributes) {
        char value[16] = {};
        EXPECT_EQ(::getxattr("VNT07.DAT", "user.chronofix", value, sizeof value), 4);
        EXPECT_STREQ(value, "kept");
    } else {
        std::printf("user extended attributes not supported here: that check skipped\n");
    }
    if (acl) {
        char aclAfter[512];
        ssize_t length =
            ::getxattr("VNT07.DAT", "system.posix_acl_access", aclAfter, sizeof aclAfter);
        ASSERT_EQ(length, aclLength);
        EXPECT_EQ(std::string(aclAfter, length), std::string(aclBefore, aclLength));
    } else {
        std::printf("no setfacl or no access control lists here: that check skipped\n");
    }
    if (!userAttributes && !acl) GTEST_SKIP() << "neither user attributes nor ACLs here";
}

TEST_F(Safety, AnAttributeThatCannotBeCopiedChangesNothing) {
    if (::setxattr("VNT07.DAT", "user.chronofix", "kept", 4, 0) != 0) {
        GTEST_SKIP() << "no user extended attributes on this file system";
    }
    ChildRun run = rewriteWith([](Call call, const char*) {
        static int seen = 0;
        // The list, the read of the one attribute, the new file's own value
        // (none), then the copy; the owner already matches and is not set.
        return call == Call::attributes && ++seen == 4 ? Fault::fail(ENOTSUP) : Fault::none();
    });
    EXPECT_EQ(run.exitCode, 162);
    EXPECT_EQ(contents("VNT07.DAT"), original_);
    EXPECT_EQ(names(), Lines{"VNT07.DAT"});
}

// Read-only is the file's mode, whoever runs: a game or record file without
// any write permission bit is refused with 5, root or not.
TEST_F(Safety, AFileWithoutWriteBitsIsReadOnlyForRootToo) {
    put("VNT07.REC", "record");
    for (mode_t mode : {0444, 0400, 0555}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(::chmod("VNT07.DAT", mode), 0);
        ASSERT_EQ(::chmod("VNT07.REC", mode), 0);
        ChildRun write = rewriteWith({});
        EXPECT_EQ(write.exitCode, 5);
        EXPECT_THAT(write.output, failureMessage(5));
        ChildRun remove = runInChild([] {
            const chronofix::GameDirectory games = findGameFiles();
            platform::Freeing freeing{platform::handleCeiling()};
            removeRecordFile("VNT07.REC", games.recordFile(7), freeing);
        });
        EXPECT_EQ(remove.exitCode, 5);
        EXPECT_EQ(contents("VNT07.DAT"), original_);
        EXPECT_EQ(contents("VNT07.REC"), "record");
        EXPECT_EQ(names(), (Lines{"VNT07.DAT", "VNT07.REC"}));
    }
    // One write bit is enough for the owner's run.
    ASSERT_EQ(::chmod("VNT07.DAT", 0644), 0);
    EXPECT_EQ(rewriteWith({}).exitCode, 77);
}

// Only a regular file is a game or a record file: anything else under the
// name is passed over as a missing file is, never opened; the regular game
// is opened by the scan.
TEST_F(Safety, OnlyRegularFilesAreGamesOrRecordFiles) {
    fs::create_directory("VNT01.DAT");
    ASSERT_EQ(::mkfifo("VNT02.DAT", 0644), 0);
    fs::create_symlink("/dev/zero", "VNT03.DAT");
    fs::create_symlink("/dev/tty", "VNT04.DAT");
    int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", "VNT05.DAT");
    ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    fs::create_symlink("/dev/zero", "VNT06.REC");
    fs::create_directory("VNT08.REC");
    std::vector<std::string> openedNames;
    platform::setFaultHook([&](Call call, const char* name) {
        if (call == Call::openRead) openedNames.emplace_back(name);
        return Fault::none();
    });
    const chronofix::GameDirectory games = findGameFiles();
    EXPECT_NE(games.dataFile(7).found.file, platform::noHandle);
    platform::FoundFile opened;
    for (std::int16_t n = 1; n <= 5; ++n) {
        EXPECT_FALSE(games.dataFile(n).present) << n;
        EXPECT_FALSE(openGame(games.dataFile(n), opened)) << n;
    }
    platform::Freeing freeing{platform::handleCeiling()};
    EXPECT_TRUE(removeRecordFile("VNT06.REC", games.recordFile(6), freeing));
    EXPECT_FALSE(removeRecordFile("VNT08.REC", games.recordFile(8), freeing));
    platform::setFaultHook({});
    EXPECT_EQ(openedNames, (std::vector<std::string>{"VNT07.DAT"}));
    EXPECT_TRUE(openGame(games.dataFile(7), opened));
    // A link under a record file's name is the record file: it goes as a
    // link, and what it names is never opened.
    EXPECT_FALSE(fs::exists(fs::symlink_status("VNT06.REC")));
    EXPECT_TRUE(fs::is_directory("VNT08.REC"));
    ::close(sock);
}

// Absent means the system said so: no such file or directory at the scan, or
// access denied there (a game the run may not read, which a rewrite refuses
// before the passes). Any other failure of the scan or of a pass's open ends
// the run with its number; so does access denied at the open of a game the
// scan found readable.
TEST_F(Safety, TheProbeTellsAMissingGameFromAFailingSystem) {
    struct Case {
        const char* what;
        Call call;
        int error;
        int exitCode;  // 77: the game counted absent
    };
    const Case cases[] = {
        {"no such file", Call::lookup, ENOENT, 77},
        {"no such directory on the way", Call::lookup, ENOTDIR, 77},
        {"access denied at the scan", Call::access, EACCES, 77},
        {"access denied at the pass's open", Call::openRead, EACCES, 5},
        {"too many open files", Call::openRead, EMFILE, 4},
        {"too many files open in the system", Call::openRead, ENFILE, 4},
        {"an I/O error at the open", Call::openRead, EIO, 162},
        {"an I/O error at the look-up", Call::lookup, EIO, 162},
    };
    for (const Case& c : cases) {
        ChildRun run = runInChild([&] {
            // The scan opens a name the listing says is a regular file, and
            // looks it up when that fails: a failure at the look-up is one
            // of the open too.
            platform::setFaultHook([&](Call call, const char*) {
                const bool atScan = c.call == Call::lookup && call == Call::openRead;
                return call == c.call || atScan ? Fault::fail(c.error) : Fault::none();
            });
            const chronofix::GameDirectory games = findGameFiles();
            platform::FoundFile opened;
            if (openGame(games.dataFile(7), opened)) endRun(78);
        });
        EXPECT_EQ(run.exitCode, c.exitCode) << c.what;
        if (c.exitCode != 77) {
            EXPECT_THAT(run.output, failureMessage(c.exitCode)) << c.what;
        }
    }
}

// One file under two game names is refused before anything is changed, the
// two names in the note; so is, for root, a link it does not follow.
TEST_F(Safety, OneFileUnderTwoGameNamesIsRefusedBeforeAnyChange) {
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* first;
        const char* second;
    };
    const Case cases[] = {
        {"a symbolic link", [] { fs::create_symlink("VNT07.DAT", "VNT100.DAT"); }, "VNT07.DAT",
         "VNT100.DAT"},
        {"a hard link", [] { fs::create_hard_link("VNT07.DAT", "VNT03.DAT"); }, "VNT03.DAT",
         "VNT07.DAT"},
        {"two links to one file elsewhere",
         [this] {
             fs::create_symlink(secret_, "VNT01.DAT");
             fs::create_symlink(secret_, "VNT255.DAT");
         },
         "VNT01.DAT", "VNT255.DAT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const std::string& name : names()) fs::remove(name);
        put("VNT07.DAT", original_);
        put("VNT01.REC", "record");
        c.make();
        Lines before = names();
        ChildRun run = runInChild([this] {
            noteToFile();
            chronofix::GameDirectory games;
            checkGameFiles(games);
        });
        EXPECT_EQ(run.exitCode, 5);
        EXPECT_THAT(run.output, failureMessage(5));
        EXPECT_EQ(note(), std::string("chronofix: '") + c.first + "' and '" + c.second +
                              "' are one file (a link or a second name); nothing was changed\n");
        EXPECT_EQ(names(), before);
        EXPECT_EQ(contents("VNT07.DAT"), original_);
    }
    for (const std::string& name : names()) fs::remove(name);
    put("VNT07.DAT", original_);
    put("VNT08.DAT", original_);  // the same bytes, another file
    EXPECT_EQ(runInChild([] {
                  chronofix::GameDirectory games;
                  checkGameFiles(games);
              }).exitCode,
              77);
}

// The lock is the directory's: a second run finds it held and ends at once
// with its own exit code and a note, touching nothing.
TEST_F(Safety, ASecondRunInTheDirectoryIsRefused) {
    auto held = std::make_unique<platform::DirectoryLock>();
    bool busy = false;
    ASSERT_FALSE(held->take(platform::currentDirectory, ".", busy));
    ChildRun second = runInChild([this] {
        noteToFile();
        platform::DirectoryLocks locks;
        settleLock(lockGameDirectory(locks));
    });
    EXPECT_EQ(second.exitCode, directoryBusyExit);
    EXPECT_EQ(second.output, "");
    EXPECT_EQ(note(), "chronofix: another run of Chronofix is at work in '" +
                          fs::current_path().string() + "'; nothing was changed\n");
    held.reset();
    EXPECT_EQ(runInChild([] {
                  platform::DirectoryLocks locks;
                  settleLock(lockGameDirectory(locks));
              }).exitCode,
              77);
    EXPECT_EQ(names(), Lines{"VNT07.DAT"});
}

}  // namespace
}  // namespace chronofix::storetest
