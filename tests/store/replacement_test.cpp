// Writing a game data file replaces it whole or not at all.
#include <pwd.h>
#include <sys/stat.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <set>

#include "platform/process.h"
#include "platform/workers.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"
#include "store/transaction.h"
#include "store_fixture.h"
#include "tests/store/game_io.h"
#include "transaction/journal.h"
#include "transaction/update.h"

namespace chronofix::storetest {
namespace {

using Lines = std::vector<std::string>;
using platform::Call;
using platform::Fault;

// A fault for the n-th call of one kind (counted from 1), every other call
// made as usual.
platform::FaultHook failNth(Call kind, int n, Fault fault) {
    return [kind, n, fault, seen = 0](Call call, const char*) mutable {
        return call == kind && ++seen == n ? fault : Fault::none();
    };
}

class Replacement : public GameDirectory {
  protected:
    // Game 7 on disk in its canonical form and read; the record then moved
    // on by one day, so that a rewrite would change the file.
    void SetUp() override {
        GameDirectory::SetUp();
        original_ = joined(canonicalLines());
        put("VNT07.DAT", original_);
        game_ = readGameAsRun(7);
        game_.gameDaynum = wideToReal6(3818.75L);
        Lines lines = canonicalLines();
        lines[gameDaynumLine - 1] = " 3.81875000000000E+0003";
        rewritten_ = joined(lines);
    }

    // The number of 128-byte blocks (the last one partly filled) of a file.
    static std::uint64_t blocksOf(const std::string& bytes) { return (bytes.size() + 127) / 128; }

    void expectUntouched(const char* what) {
        EXPECT_EQ(contents("VNT07.DAT"), original_) << what;
        EXPECT_EQ(names(), Lines{"VNT07.DAT"}) << what << ": no temporary file is left";
    }

    GameRecord game_;
    std::string original_;
    std::string rewritten_;
};

TEST_F(Replacement, ReplacesTheContentAndKeepsThePermissionBits) {
    ASSERT_EQ(::chmod("VNT07.DAT", 0604), 0);
    writeGameAsRun(7, game_);
    EXPECT_EQ(contents("VNT07.DAT"), rewritten_);
    EXPECT_EQ(fs::status("VNT07.DAT").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
    EXPECT_EQ(names(), Lines{"VNT07.DAT"});
}

TEST_F(Replacement, KeepsTheOwnerWhenRunByRoot) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) GTEST_SKIP() << "only root can give a file away";
    ASSERT_EQ(::chown("VNT07.DAT", nobody->pw_uid, nobody->pw_gid), 0);
    writeGameAsRun(7, game_);
    struct stat info {};
    ASSERT_EQ(::stat("VNT07.DAT", &info), 0);
    EXPECT_EQ(info.st_uid, nobody->pw_uid);
    EXPECT_EQ(info.st_gid, nobody->pw_gid);
    EXPECT_EQ(contents("VNT07.DAT"), rewritten_);
}

TEST_F(Replacement, AFailureAtAnyStepLeavesTheOriginalAndNoTemporaryFile) {
    struct Case {
        std::string what;
        Call kind;
        int n;
        Fault fault;
        int failure;
    };
    std::vector<Case> cases = {
        {"create: too many open files", Call::create, 1, Fault::fail(EMFILE), 4},
        {"create: directory full", Call::create, 1, Fault::fail(ENOSPC), 5},
        {"look-up of the file", Call::lookup, 1, Fault::fail(EIO), 162},
        {"status of the opened file", Call::status, 1, Fault::fail(EIO), 162},
        {"random name", Call::random, 1, Fault::fail(ENOSYS), 162},
        {"copy of an attribute", Call::attributes, 1, Fault::fail(EPERM), 5},
        {"look-up before the rename", Call::lookup, 2, Fault::fail(EIO), 162},
        {"flush to disk", Call::fsync, 1, Fault::fail(EIO), 160},
        {"flush to disk: disk full", Call::fsync, 1, Fault::fail(ENOSPC), 101},
        {"close", Call::close, 1, Fault::fail(EIO), 160},
        {"rename", Call::rename, 1, Fault::fail(EACCES), 5},
        {"rename: read-only file system", Call::rename, 1, Fault::fail(EROFS), 5},
    };
    for (int block = 1; block <= static_cast<int>(blocksOf(rewritten_)); ++block) {
        std::string at = "write of block " + std::to_string(block);
        cases.push_back({at + ": disk full", Call::write, block, Fault::fail(ENOSPC), 101});
        cases.push_back({at + ": written short", Call::write, block, Fault::partialWrite(), 101});
        cases.push_back({at + ": I/O error", Call::write, block, Fault::fail(EIO), 160});
    }
    for (const auto& c : cases) {
        ChildRun run = runInChild([&] {
            platform::setFaultHook(failNth(c.kind, c.n, c.fault));
            writeGameAsRun(7, game_);
        });
        EXPECT_EQ(run.exitCode, c.failure) << c.what;
        EXPECT_THAT(run.output, failureMessage(c.failure)) << c.what;
        expectUntouched(c.what.c_str());
    }
}

TEST_F(Replacement, AReadOnlyFileIsRefusedBeforeAnythingIsCreated) {
    ChildRun run = runInChild([this] {
        // The look-up asks for reading and writing at once; refused, it asks
        // for reading alone, which is granted.
        platform::setFaultHook([asked = 0](Call call, const char*) mutable {
            if (call == Call::create) ::_exit(98);
            return call == Call::access && asked++ == 0 ? Fault::fail(EACCES) : Fault::none();
        });
        writeGameAsRun(7, game_);
    });
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_THAT(run.output, failureMessage(5));
    expectUntouched("refused through the seam");
}

TEST_F(Replacement, AReadOnlyFileIsRefusedToAnOrdinaryUser) {
    ASSERT_EQ(::chmod("VNT07.DAT", 0444), 0);
    // The directory itself is open to all: only the file's own bits refuse.
    ASSERT_EQ(::chmod(".", 0777), 0);
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() == 0 && nobody == nullptr) GTEST_SKIP() << "no unprivileged user to become";
    ChildRun run = runInChild([&] {
        if (::geteuid() == 0 && (::setgid(nobody->pw_gid) != 0 || ::setuid(nobody->pw_uid) != 0)) {
            ::_exit(99);
        }
        writeGameAsRun(7, game_);
    });
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_THAT(run.output, failureMessage(5));
    expectUntouched("read-only file");
}

TEST_F(Replacement, ASymbolicLinkStaysAndTheFileItNamesIsReplaced) {
    fs::create_directory("games");
    fs::rename("VNT07.DAT", "games/seven.dat");
    fs::create_symlink("games/seven.dat", "VNT07.DAT");
    writeGameAsRun(7, game_);
    EXPECT_TRUE(fs::is_symlink("VNT07.DAT"));
    EXPECT_EQ(fs::read_symlink("VNT07.DAT"), "games/seven.dat");
    EXPECT_EQ(contents("games/seven.dat"), rewritten_);
    EXPECT_EQ(names(), (Lines{"VNT07.DAT", "games"}));
    EXPECT_EQ(names("games"), Lines{"seven.dat"});
}

// The random part of the name: made ahead, names cannot catch the rewrite.
TEST_F(Replacement, TemporaryNamesAreRandomAndATakenOneIsLeftAlone) {
    std::set<std::string> seen;
    std::string taken;
    platform::setFaultHook([&](Call call, const char* path) {
        if (call != Call::create || path == nullptr) return Fault::none();
        if (std::string(path) == transaction::journalName) return Fault::none();
        seen.insert(path);
        // The first name tried is taken by someone else by then.
        if (taken.empty()) {
            taken = path;
            put(taken, "someone else's");
        }
        return Fault::none();
    });
    writeGameAsRun(7, game_);
    writeGameAsRun(7, game_);
    platform::setFaultHook({});
    EXPECT_EQ(contents("VNT07.DAT"), rewritten_);
    EXPECT_EQ(contents(taken), "someone else's");
    EXPECT_EQ(names(), (Lines{taken, "VNT07.DAT"}));
    ASSERT_EQ(seen.size(), 3u) << "a taken name and one fresh name per rewrite";
    for (const std::string& name : seen) {
        EXPECT_THAT(name, ::testing::MatchesRegex("\\.VNT07\\.DAT\\.chronofix-[0-9a-f]{12}"));
    }
}

TEST_F(Replacement, AKillDuringTheWritingLeavesNoTemporaryFile) {
    for (int signal : {SIGTERM, SIGHUP}) {
        ChildRun run = runInChild([this, signal] {
            platform::takeOverSignals();
            platform::setFaultHook([signal](Call call, const char*) {
                if (call == Call::write) ::raise(signal);
                return Fault::none();
            });
            writeGameAsRun(7, game_);
        });
        EXPECT_EQ(run.exitCode, 255) << strsignal(signal);
        expectUntouched(strsignal(signal));
    }
}

// The commit point is the first rename: a break that comes before it (while
// the journal is flushed, or at the last checks) changes nothing and ends the
// run as a break; one that comes at or after it lets the update finish, and
// the run ends as one whose update was made.
TEST_F(Replacement, ABreakBeforeTheCommitPointChangesNothingAndOneAfterItIsDropped) {
    struct Case {
        const char* what;
        Call at;
        const char* path;  // nullptr: any
        int exitCode;      // 77: the child's body came to its end
        bool changed;
    };
    const Case cases[] = {
        {"while the journal is flushed", Call::fdatasync, transaction::journalName, 255, false},
        {"while the directory is flushed for the journal", Call::syncDirectory, nullptr, 255,
         false},
        {"at the rename", Call::rename, nullptr, 77, true},
    };
    for (const Case& c : cases) {
        for (int signal : {SIGTERM, SIGHUP, SIGINT}) {
            ChildRun run = runInChild([this, &c, signal] {
                platform::takeOverSignals();
                platform::setFaultHook(
                    [&c, signal, done = false](Call call, const char* path) mutable {
                        if (call != c.at || done) return Fault::none();
                        if (c.path != nullptr && (path == nullptr || std::string(path) != c.path))
                            return Fault::none();
                        // The directory flush of the barrier comes before the journal's.
                        if (c.at == Call::syncDirectory && !fs::exists(transaction::journalName))
                            return Fault::none();
                        done = true;
                        ::raise(signal);
                        return Fault::none();
                    });
                writeGameAsRun(7, game_);
            });
            EXPECT_EQ(run.exitCode, c.exitCode) << c.what << ", " << strsignal(signal);
            EXPECT_EQ(contents("VNT07.DAT"), c.changed ? rewritten_ : original_) << c.what;
            EXPECT_EQ(names(), Lines{"VNT07.DAT"}) << c.what;
            put("VNT07.DAT", original_);
        }
    }
}

TEST_F(Replacement, AHardKillBeforeAnyCallLeavesTheOldOrTheWholeNewFile) {
    // The kill comes before the n-th call of the rewrite, for every n, and once
    // after the last: nothing can clean up, so only leftovers under the
    // temporary name (which no game name can match) and the journal (which
    // the next run finishes) may stay.
    const std::string temporaryPrefix = platform::temporaryPrefix("VNT07.DAT");
    bool finished = false;
    for (int n = 1; !finished && n <= 64; ++n) {
        ChildRun run = runInChild([this, n] {
            platform::setFaultHook([n, seen = 0](Call, const char*) mutable {
                if (++seen == n) ::raise(SIGKILL);
                return Fault::none();
            });
            writeGameAsRun(7, game_);
        });
        finished = run.exitCode == 77;
        std::string now = contents("VNT07.DAT");
        EXPECT_TRUE(now == original_ || now == rewritten_) << "killed before call " << n;
        if (!finished) {
            EXPECT_EQ(run.signal, SIGKILL) << "before call " << n;
        }
        for (const auto& name : names()) {
            if (name == "VNT07.DAT") continue;
            if (name != transaction::journalName) {
                EXPECT_EQ(name.rfind(temporaryPrefix, 0), 0u) << name;
            }
            fs::remove(name);
        }
    }
    EXPECT_EQ(contents("VNT07.DAT"), rewritten_);
}

// Every kind of call made, with its count.
std::map<std::string, std::uint64_t> callsMade() {
    std::map<std::string, std::uint64_t> made;
    for (std::size_t i = 0; i < static_cast<std::size_t>(Call::count); ++i) {
        auto call = static_cast<Call>(i);
        if (platform::callCounts()[call] != 0)
            made[platform::callName(call)] = platform::callCounts()[call];
    }
    return made;
}

// The update pass: the file read once, kept open, and replaced from that
// open file: no second open, the names looked up before the rename.
TEST_F(Replacement, ReadingAndWritingAGameTakeOneCallPerBlock) {
    // A mode the temporary file is made with: nothing is set after the writes.
    ASSERT_EQ(::chmod("VNT07.DAT", 0600), 0);
    platform::resetCallCounts();
    ReadGame read = readGameFileAsRun("VNT07.DAT");
    EXPECT_EQ(callsMade(), (std::map<std::string, std::uint64_t>{
                               {"lookup", 1},  // a regular file, found before it is opened
                               {"access", 1},  // may it be read and written: both at once
                               {"openRead", 1},
                               {"status", 1},  // the open file is the one found
                               {"read", blocksOf(original_)}}));

    read.game.gameDaynum = wideToReal6(3818.75L);
    // On a file system in memory nothing waits on a disk: no writeback is
    // started and the file read is not held across its rename, but closed.
    const bool onDisk = platform::Workers::threadsFor(platform::currentDirectory) > 0;
    platform::resetCallCounts();
    writeGameAsRun("VNT07.DAT", read.game, read.source);
    std::map<std::string, std::uint64_t> made = callsMade();
    if (!onDisk) {
        EXPECT_EQ(made.erase("syncRange"), 0u);
        made["syncRange"] = 1;
        EXPECT_EQ(made["close"], 3u);
        made["close"] = 2;
    }
    EXPECT_EQ(made, (std::map<std::string, std::uint64_t>{
                        // The journal takes the bytes the reader read: the file is
                        // not read again.
                        // The temporary file's status at its create (the size and
                        // time of the file read come from its open).
                        {"status", 1},
                        {"random", 1},
                        {"create", 2},  // the temporary file and the journal
                        // The owner and the mode already match (no call); the list
                        // of extended ones before the writes.
                        {"attributes", 1},
                        {"write", blocksOf(rewritten_) + 1},  // and the journal
                        {"syncRange", 1},
                        {"fsync", 1},      // the temporary file, mode and all
                        {"fdatasync", 1},  // the journal
                        // The temporary file and the journal; the file read is held
                        // across its rename and let go of after it.
                        {"close", 2},
                        // Still the file that was read and still our temporary file,
                        // after the journal; not looked at again among the renames.
                        {"lookup", 2},
                        {"rename", 1},
                        {"unlink", 1},  // the journal
                        // After the creates, the journal, the rename, its removal.
                        {"syncDirectory", 4}}));
    EXPECT_EQ(contents("VNT07.DAT"), rewritten_);
}

// However many games an update holds, each directory is flushed a fixed
// number of times: after the creates, for the journal, after the renames and
// after the journal's removal.
TEST_F(Replacement, AnUpdateFlushesTheDirectoryAFixedNumberOfTimes) {
    put("VNT08.DAT", original_);
    std::vector<std::uint64_t> flushes;
    for (int games : {1, 2}) {
        platform::resetCallCounts();
        {
            platform::DirectoryLocks locks;
            transaction::Update update{platform::handleCeiling(), locks};
            for (int n = 7; n < 7 + games; ++n) {
                const std::string name = gameDataFileName(static_cast<std::int16_t>(n));
                ReadGame read = readGameFileAsRun(name);
                stageGame(update, name, game_, read.source);
            }
            prepareStagedGames(update);
            commitStagedGames(update);
            releaseAfterCommit();
        }
        flushes.push_back(platform::callCounts()[Call::syncDirectory]);
    }
    EXPECT_EQ(flushes[0], 4u);
    EXPECT_EQ(flushes[1], flushes[0]);
    EXPECT_EQ(contents("VNT08.DAT"), rewritten_);
}

// The mode (setuid and setgid among it) is set after the last write, since a
// write by a user without CAP_FSETID clears them, and then the file gets a
// full fsync, which carries the mode to the disk as fdatasync need not.
TEST_F(Replacement, TheModeIsSetAfterTheLastWriteAndFlushedWithIt) {
    ASSERT_EQ(::chmod("VNT07.DAT", 06755), 0);
    std::vector<Call> calls;
    platform::setFaultHook([&](Call call, const char* path) {
        const bool temporary = path == nullptr || std::string(path).starts_with(".VNT07.DAT");
        if (temporary && (call == Call::write || call == Call::attributes || call == Call::fsync ||
                          call == Call::fdatasync))
            calls.push_back(call);
        return Fault::none();
    });
    writeGameAsRun(7, game_);
    platform::setFaultHook({});
    struct stat info {};
    ASSERT_EQ(::stat("VNT07.DAT", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 06755u);
    auto last = [&](Call kind) {
        for (std::size_t i = calls.size(); i-- > 0;)
            if (calls[i] == kind) return static_cast<long>(i);
        return -1L;
    };
    const long lastWrite = last(Call::write);
    const long lastAttribute = last(Call::attributes);
    const long flush = last(Call::fsync);
    EXPECT_LT(lastWrite, lastAttribute) << "the mode after the writes";
    EXPECT_LT(lastAttribute, flush) << "and then the flush";
    EXPECT_GE(lastWrite, 0);
}

}  // namespace
}  // namespace chronofix::storetest
