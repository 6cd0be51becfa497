// The start of a run after an update that did not end: a commit record left
// by a killed run is finished, one that lists a temporary file that is not
// whole is refused with nothing changed, temporary files of a dead run are
// removed, and nothing else in the directory is touched. And the update's
// commit refuses a game that changed since it was read, and works with few
// handles to the process.
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <map>

#include "platform/commitrecord.h"
#include "platform/replace.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"
#include "store/transaction.h"
#include "tests/store/store_fixture.h"

namespace chronofix::storetest {
namespace {

using platform::CommitEntry;

std::uint64_t checksumOf(const std::string& bytes) {
    platform::Checksum sum;
    sum.add(bytes.data(), bytes.size());
    return sum.value();
}

CommitEntry entryFor(const std::string& temporary, const std::string& game,
                     const std::string& bytes) {
    return {temporary, game, bytes.size(), checksumOf(bytes)};
}

// The body run as a run is, through the end sequence, its notes (standard
// error) caught with its output.
testing::ChildOutcome runAsARun(const std::function<void()>& body) {
    return testing::runInChild([&] {
        ::dup2(1, 2);
        runToEnd(body);
    });
}

std::string gameName(int n) {
    return gameDataFileName(static_cast<std::int16_t>(n));
}

// A game read and staged as the update pass does, its game daynum set to 1.
void stageShifted(const std::string& name) {
    ReadGame read = readGameFile(name);
    read.game.gameDaynum = wideToReal6(1.0L);
    stageGame(name, read.game, read.source);
}

// The end of the update pass: the barrier, the commit, the break signals let go.
void commitStaged() {
    platform::Workers workers;
    prepareStagedGames(workers);
    commitStagedGames(workers);
    releaseAfterCommit();
}

// Few handles left to the process: `room` above those open now.
void limitHandles(int room) {
    int open = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++open;
    const auto limit = static_cast<rlim_t>(open + room);
    struct rlimit few {
        limit, limit
    };
    if (::setrlimit(RLIMIT_NOFILE, &few) != 0) std::_Exit(3);
}

std::map<std::string, std::string> contents(const fs::path& directory) {
    std::map<std::string, std::string> all;
    for (const auto& e : fs::directory_iterator(directory))
        all[e.path().filename().string()] = testing::readFile(e.path());
    return all;
}

class Recovery : public ::testing::Test {
  protected:
    testing::ScratchDirectory scratch{"chronofix-recovery"};
    testing::InDirectory inside{scratch.path()};
    void put(const std::string& name, const std::string& bytes) {
        testing::writeFile(scratch.path() / name, bytes);
    }
    void putRecord(const std::vector<CommitEntry>& entries) {
        put(platform::commitRecordName, platform::commitRecordText(entries));
    }
};

TEST(CommitRecord, ReadsBackWhatItWroteAndNothingCutOrChanged) {
    std::vector<CommitEntry> entries = {
        entryFor(".VNT01.DAT.chronofix-0123456789ab", "VNT01.DAT", "new one"),
        entryFor(".vnt02.dat.chronofix-ba9876543210", "vnt02.dat", "new two")};
    std::string text = platform::commitRecordText(entries);
    std::vector<CommitEntry> read;
    ASSERT_TRUE(platform::readCommitRecordText(text, read));
    EXPECT_EQ(read, entries);
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, text.size() / 2, text.size() - 1}) {
        EXPECT_FALSE(platform::readCommitRecordText(text.substr(0, cut), read)) << cut;
        EXPECT_TRUE(read.empty());
    }
    std::string changed = text;
    changed[40] ^= 1;
    EXPECT_FALSE(platform::readCommitRecordText(changed, read));
}

TEST(CommitRecord, TellsTheTemporaryFilesOfGamesFromOtherNames) {
    struct Case {
        const char* name;
        bool ours;
    };
    const Case cases[] = {
        {".VNT01.DAT.chronofix-0123456789ab", true},
        {".vnt255.dat.chronofix-abcdefabcdef", true},
        {".VNT07.DAT.chronofix-4711", true},  // an earlier version's process number
        {".VNT01.DAT.chronofix-0123456789AB", false},
        {".VNT01.DAT.chronofix-0123456789a", false},
        {".VNT256.DAT.chronofix-0123456789ab", false},
        {".VNT1.DAT.chronofix-0123456789ab", false},
        {".VNT01.REC.chronofix-0123456789ab", false},
        {"VNT01.DAT.chronofix-0123456789ab", false},
        {".chronofix-commit", false},
        {".VNT01.DAT.chronofix-model", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isGameTemporary(c.name), c.ours) << c.name;
}

TEST_F(Recovery, FinishesTheRenamesOfAKilledRunAndTouchesNothingElse) {
    const std::string temp1 = ".VNT01.DAT.chronofix-0123456789ab";
    const std::string temp2 = ".VNT02.DAT.chronofix-abcdef012345";
    put("VNT01.DAT", "new one");  // renamed before the kill
    put("VNT02.DAT", "old two");
    put(temp2, "new two");
    put("VNT03.DAT", "not listed");
    put("notes.txt", "the sysop's");
    putRecord({entryFor(temp1, "VNT01.DAT", "new one"), entryFor(temp2, "VNT02.DAT", "new two")});
    testing::ChildOutcome outcome = runAsARun([] { recoverUnfinishedUpdate(); });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(contents(scratch.path()),
              (std::map<std::string, std::string>{{"VNT01.DAT", "new one"},
                                                  {"VNT02.DAT", "new two"},
                                                  {"VNT03.DAT", "not listed"},
                                                  {"notes.txt", "the sysop's"}}));
}

TEST_F(Recovery, RefusesARecordThatListsATemporaryFileNotWholeAndChangesNothing) {
    const std::string temp1 = ".VNT01.DAT.chronofix-0123456789ab";
    const std::string temp2 = ".VNT02.DAT.chronofix-abcdef012345";
    const std::vector<std::pair<std::string, std::string>> damaged = {
        {"cut short", "new t"}, {"one byte changed", "new twO"}, {"gone, game still old", ""}};
    for (const auto& [what, bytes] : damaged) {
        SCOPED_TRACE(what);
        for (const auto& e : fs::directory_iterator(scratch.path())) fs::remove(e.path());
        put(temp1, "new one");
        put("VNT01.DAT", "old one");
        put("VNT02.DAT", "old two");
        if (!bytes.empty()) put(temp2, bytes);
        putRecord(
            {entryFor(temp1, "VNT01.DAT", "new one"), entryFor(temp2, "VNT02.DAT", "new two")});
        auto before = contents(scratch.path());
        testing::ChildOutcome outcome = runAsARun([] { recoverUnfinishedUpdate(); });
        EXPECT_EQ(outcome.exitCode, unfinishedUpdateRefusedExit);
        EXPECT_THAT(outcome.output, ::testing::HasSubstr("not whole"));
        EXPECT_EQ(contents(scratch.path()), before);
    }
}

TEST_F(Recovery, RemovesTheTemporaryFilesOfADeadRunAndARecordNeverWhole) {
    put("VNT01.DAT", "old one");
    put(".VNT01.DAT.chronofix-0123456789ab", "half");
    put(".VNT09.DAT.chronofix-31337", "an earlier version's");
    put(".profile", "the sysop's");
    put(".VNT01.DAT.backup", "the sysop's");
    put(platform::commitRecordName, "chronofix commit record 1\n.VNT01.DAT.chr");
    testing::ChildOutcome outcome = runAsARun([] { recoverUnfinishedUpdate(); });
    EXPECT_EQ(outcome.exitCode, 0);
    EXPECT_EQ(contents(scratch.path()),
              (std::map<std::string, std::string>{{"VNT01.DAT", "old one"},
                                                  {".profile", "the sysop's"},
                                                  {".VNT01.DAT.backup", "the sysop's"}}));
}

// A game written by someone else after the update pass read it: the whole
// update stops with gameChangedExit and no game changes.
TEST_F(Recovery, AGameChangedBetweenItsReadAndTheRenamesStopsTheWholeUpdate) {
    const std::string game = joined(canonicalLines());
    // Another program writes game 2 anew, same size, a later time: once it
    // is staged, or while it is being read (after its open).
    for (bool whileRead : {false, true}) {
        SCOPED_TRACE(whileRead ? "changed while read" : "changed once staged");
        put("VNT01.DAT", game);
        put("VNT02.DAT", game);
        auto changeGame2 = [&] {
            testing::writeFile(scratch.path() / "VNT02.DAT", game);
            struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
            ::utimes((scratch.path() / "VNT02.DAT").c_str(), later);
        };
        testing::ChildOutcome outcome = runAsARun([&] {
            for (const char* name : {"VNT01.DAT", "VNT02.DAT"}) {
                ReadGame read = readGameFile(name);
                if (whileRead && name == std::string("VNT02.DAT")) changeGame2();
                read.game.gameDaynum = wideToReal6(1.0L);
                stageGame(name, read.game, read.source);
            }
            if (!whileRead) changeGame2();
            commitStaged();
        });
        EXPECT_EQ(outcome.exitCode, gameChangedExit);
        EXPECT_THAT(outcome.output, ::testing::HasSubstr("VNT02.DAT was changed"));
        EXPECT_EQ(contents(scratch.path()),
                  (std::map<std::string, std::string>{{"VNT01.DAT", game}, {"VNT02.DAT", game}}));
    }
}

// With a low ulimit -n the temporary files past the handle ceiling are
// closed once written and opened again for the barrier: every game is still
// shifted, and one swapped under its temporary name meanwhile stops the
// update with nothing changed.
TEST_F(Recovery, FewHandlesStillShiftEveryGameAndNoticeASwappedTemporaryFile) {
    constexpr int games = 60;
    const std::string game = joined(canonicalLines());
    for (bool swap : {false, true}) {
        SCOPED_TRACE(swap ? "a temporary file swapped" : "all well");
        for (int n = 1; n <= games; ++n) put(gameName(n), game);
        testing::ChildOutcome outcome = runAsARun([&] {
            limitHandles(40);
            for (int n = 1; n <= games; ++n) stageShifted(gameName(n));
            if (swap) {
                for (const auto& e : fs::directory_iterator(".")) {
                    std::string staged = e.path().filename().string();
                    if (!staged.starts_with("." + gameName(games))) continue;
                    testing::writeFile("swapped", testing::readFile(staged));
                    fs::rename("swapped", staged);
                }
            }
            commitStaged();
        });
        std::map<std::string, std::string> now = contents(scratch.path());
        ASSERT_EQ(now.size(), static_cast<std::size_t>(games)) << "no stray file";
        if (swap) {
            EXPECT_EQ(outcome.exitCode, 162);
            for (const auto& [file, bytes] : now) EXPECT_TRUE(bytes == game) << file << " changed";
        } else {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
            for (const auto& [file, bytes] : now) {
                EXPECT_FALSE(bytes == game) << file << " not shifted";
                EXPECT_EQ(bytes.size(), game.size()) << file;
            }
        }
    }
}

// The record lies in a directory that the game's own account may write, and a
// root run trusts it: a record made by hand must not make the run rename
// anything that is not a game of this directory or its temporary file. Each
// listed size and checksum fits the file named, so only the names can stop it.
TEST_F(Recovery, ARecordNamingFilesOutsideTheGamesMovesNothing) {
    testing::ScratchDirectory outside{"chronofix-outside"};
    const fs::path secret = outside.path() / "secret";
    const std::string secretBytes = "root only\n";
    const std::string planted = "the player's\n";
    const std::string relativeSecret = "../" + outside.path().filename().string() + "/secret";
    struct Case {
        const char* what;
        std::string temporary;
        std::string game;
        std::string bytes;
    };
    const Case cases[] = {
        {"a planted file over a path outside", ".planted", secret.string(), planted},
        {"the same, the path relative", ".planted", relativeSecret, planted},
        {"a planted file named by its whole path", (scratch.path() / ".planted").string(),
         secret.string(), planted},
        {"a file outside taken in as a game", secret.string(), "VNT01.DAT", secretBytes},
        {"a file beside the games over one", ".planted", "VNT01.DAT", planted},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(scratch.path())) fs::remove(e.path());
        testing::writeFile(secret, secretBytes);
        put("VNT01.DAT", "old one");
        put(".planted", planted);
        putRecord({entryFor(c.temporary, c.game, c.bytes)});
        testing::ChildOutcome outcome = runAsARun([] { recoverUnfinishedUpdate(); });
        EXPECT_EQ(outcome.exitCode, unfinishedUpdateRefusedExit);
        EXPECT_THAT(outcome.output, ::testing::HasSubstr("no temporary file Chronofix makes"));
        EXPECT_EQ(contents(outside.path()),
                  (std::map<std::string, std::string>{{"secret", secretBytes}}));
        std::map<std::string, std::string> now = contents(scratch.path());
        now.erase(platform::commitRecordName);
        EXPECT_EQ(now, (std::map<std::string, std::string>{{"VNT01.DAT", "old one"},
                                                           {".planted", planted}}));
    }
}

// Games that are links into another directory, with a low ulimit -n: each is
// replaced beside the file it names, and still every game is shifted.
TEST_F(Recovery, FewHandlesStillShiftEveryGameReachedThroughALink) {
    constexpr int games = 60;
    testing::ScratchDirectory elsewhere{"chronofix-elsewhere"};
    const std::string game = joined(canonicalLines());
    for (int n = 1; n <= games; ++n) {
        testing::writeFile(elsewhere.path() / gameName(n), game);
        fs::create_symlink(elsewhere.path() / gameName(n), scratch.path() / gameName(n));
    }
    testing::ChildOutcome outcome = runAsARun([&] {
        limitHandles(40);
        for (int n = 1; n <= games; ++n) stageShifted(gameName(n));
        commitStaged();
    });
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    std::map<std::string, std::string> now = contents(elsewhere.path());
    ASSERT_EQ(now.size(), static_cast<std::size_t>(games)) << "no stray file";
    for (const auto& [file, bytes] : now) {
        EXPECT_FALSE(bytes == game) << file << " not shifted";
        EXPECT_EQ(bytes.size(), game.size()) << file;
    }
    for (int n = 1; n <= games; ++n) EXPECT_TRUE(fs::is_symlink(scratch.path() / gameName(n)));
}

// Another file renamed over a game after the update pass read it is no change
// of the game but a replacement: the run says so and ends with 162.
TEST_F(Recovery, AGameReplacedBeforeTheRenamesIsToldAsReplaced) {
    const std::string game = joined(canonicalLines());
    put("VNT01.DAT", game);
    put("VNT02.DAT", game);
    testing::ChildOutcome outcome = runAsARun([&] {
        for (const char* name : {"VNT01.DAT", "VNT02.DAT"}) stageShifted(name);
        testing::writeFile("other", "another file\n");
        fs::rename("other", "VNT02.DAT");
        commitStaged();
    });
    EXPECT_EQ(outcome.exitCode, 162);
    EXPECT_THAT(outcome.output, ::testing::HasSubstr("'VNT02.DAT' was replaced by another file"));
    EXPECT_EQ(contents(scratch.path()), (std::map<std::string, std::string>{
                                            {"VNT01.DAT", game}, {"VNT02.DAT", "another file\n"}}));
}

// A temporary file swapped under its name by someone who may write the
// directory, while its handle is still open: the swapped file is no game's
// new content and must not be renamed over the game.
TEST_F(Recovery, ATemporaryFileSwappedWhileOpenStopsTheUpdate) {
    const std::string game = joined(canonicalLines());
    put("VNT01.DAT", game);
    put("VNT02.DAT", game);
    testing::ChildOutcome outcome = runAsARun([&] {
        for (const char* name : {"VNT01.DAT", "VNT02.DAT"}) stageShifted(name);
        for (const auto& e : fs::directory_iterator(".")) {
            std::string staged = e.path().filename().string();
            if (!staged.starts_with(".VNT02.DAT")) continue;
            testing::writeFile("swapped", "planted\n");
            fs::rename("swapped", staged);
        }
        commitStaged();
    });
    EXPECT_EQ(outcome.exitCode, 162);
    EXPECT_EQ(contents(scratch.path()),
              (std::map<std::string, std::string>{{"VNT01.DAT", game}, {"VNT02.DAT", game}}));
}

}  // namespace
}  // namespace chronofix::storetest
