// The start of a run after an update that did not end: a commit record left
// by a killed run is finished, one that lists a temporary file that is not
// whole is refused with nothing changed, temporary files of a dead run are
// removed, and nothing else in the directory is touched. And the update's
// commit refuses a game that changed since it was read, and works with few
// handles to the process.
#include <sys/resource.h>
#include <sys/time.h>
#include <unistd.h>

#include <fcntl.h>

#include <gmock/gmock.h>

#include <functional>
#include <map>
#include <optional>

#include "platform/directory.h"
#include "platform/seam.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"
#include "store/transaction.h"
#include "tests/store/game_io.h"
#include "tests/store/store_fixture.h"
#include "transaction/journal.h"
#include "transaction/update.h"

namespace chronofix::storetest {
namespace {

using transaction::JournalEntry;

// Any temporary file an update makes, whatever it stands for.
bool isTemporary(const std::string& name) {
    std::string base;
    return platform::isTemporaryName(name, base);
}

std::uint64_t checksumOf(const std::string& bytes) {
    platform::Checksum sum;
    sum.add(bytes.data(), bytes.size());
    return sum.value();
}

// `bytes` the new content, `old` the game's as the update read it.
JournalEntry entryFor(const std::string& temporary, const std::string& game,
                      const std::string& bytes, const std::string& old = "old") {
    return {temporary, game, bytes.size(), checksumOf(bytes), {old.size(), checksumOf(old)}};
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
void stageShifted(transaction::Update& update, const std::string& name) {
    ReadGame read = readGameFileAsRun(name);
    read.game.gameDaynum = wideToReal6(1.0L);
    stageGame(update, name, read.game, read.source);
}

// The end of the update pass: the barrier, the commit, the break signals let go.
void commitStaged(transaction::Update& update) {
    prepareStagedGames(update);
    commitStagedGames(update);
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
    void putRecord(const std::vector<JournalEntry>& entries) {
        put(transaction::journalName, transaction::journalText(entries));
    }
};

TEST(Journal, ReadsBackWhatItWroteAndNothingCutOrChanged) {
    std::vector<JournalEntry> entries = {
        entryFor(".VNT01.DAT.chronofix-0123456789ab", "VNT01.DAT", "new one"),
        entryFor(".vnt02.dat.chronofix-ba9876543210", "vnt02.dat", "new two")};
    std::string text = transaction::journalText(entries);
    std::vector<JournalEntry> read;
    ASSERT_TRUE(transaction::readJournalText(text, read));
    EXPECT_EQ(read, entries);
    for (std::size_t cut : {std::size_t{0}, std::size_t{10}, text.size() / 2, text.size() - 1}) {
        EXPECT_FALSE(transaction::readJournalText(text.substr(0, cut), read)) << cut;
        EXPECT_TRUE(read.empty());
    }
    std::string changed = text;
    changed[40] ^= 1;
    EXPECT_FALSE(transaction::readJournalText(changed, read));
}

// A restore's entry: the file it puts back, with the owner, group and mode
// the backup gave it; none for an original that was absent.
JournalEntry restoredEntry(const std::string& temporary, const std::string& name,
                           const std::string& bytes, const std::optional<std::string>& old,
                           std::uint32_t mode = 0640) {
    JournalEntry e = entryFor(temporary, name, bytes, old.value_or(""));
    e.restored = true;
    e.originalAbsent = !old;
    if (!old) e.original = {};
    e.owner = ::geteuid();
    e.group = ::getegid();
    e.mode = mode;
    return e;
}

// A restore's record is of its own version, with an absent original told;
// a shift's stays as it was.
TEST(Journal, ARestoresRecordReadsBackWithItsAbsentOriginals) {
    const std::vector<JournalEntry> entries = {
        restoredEntry(".VNT01.DAT.chronofix-0123456789ab", "VNT01.DAT", "one", "shifted"),
        restoredEntry(".VNT01.REC.chronofix-0123456789ab", "VNT01.REC", "rec", std::nullopt),
        restoredEntry("..chronofix-mark.chronofix-0123456789ab", ".chronofix-mark", "m",
                      std::nullopt, 04755)};
    const std::string text = transaction::journalText(entries);
    EXPECT_TRUE(text.starts_with("chronofix commit record 3\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("\tVNT01.REC\t3\t"));
    EXPECT_THAT(text, ::testing::HasSubstr("\t-\t-\t"));
    std::vector<JournalEntry> read;
    ASSERT_TRUE(transaction::readJournalText(text, read));
    EXPECT_EQ(read, entries);
    const std::string shift = transaction::journalText(
        {entryFor(".VNT01.DAT.chronofix-0123456789ab", "VNT01.DAT", "new one")});
    EXPECT_TRUE(shift.starts_with("chronofix commit record 2\n"));
    // A version 2 line never says "absent".
    std::string forged = shift;
    forged.replace(forged.find("\t3\t"), 3, "\t-\t");
    EXPECT_FALSE(transaction::readJournalText(forged, read));
}

// A restore killed among its renames: the next run renames the rest, each
// only over what the record says was there (nothing, or the bytes read),
// and refuses, changing nothing, a name where a link, another file or a
// temporary file of other attributes now is.
TEST_F(Recovery, FinishesARestoreOnlyOverWhatItFoundThere) {
    const std::string gameTemp = ".VNT01.DAT.chronofix-0123456789ab";
    const std::string recordTemp = ".VNT01.REC.chronofix-0123456789ab";
    struct Case {
        std::string what;
        std::function<void()> plant;
        bool finished;
    };
    const std::vector<Case> cases = {
        {"as the kill left it", [] {}, true},
        {"a link where the record file was absent",
         [] { fs::create_symlink("/etc/hostname", "VNT01.REC"); }, false},
        {"a file where the record file was absent", [&] { put("VNT01.REC", "the door's"); }, false},
        {"the game written since", [&] { put("VNT01.DAT", "played on"); }, false},
        {"a temporary file of another mode",
         [&] { ASSERT_EQ(::chmod(recordTemp.c_str(), 0666), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(scratch.path())) fs::remove(e.path());
        put("VNT01.DAT", "shifted");
        put(gameTemp, "one");
        put(recordTemp, "rec");
        ASSERT_EQ(::chmod(gameTemp.c_str(), 0640), 0);
        ASSERT_EQ(::chmod(recordTemp.c_str(), 0600), 0);
        putRecord({restoredEntry(gameTemp, "VNT01.DAT", "one", "shifted"),
                   restoredEntry(recordTemp, "VNT01.REC", "rec", std::nullopt, 0600)});
        c.plant();
        std::map<std::string, std::string> before = contents(scratch.path());
        testing::ChildOutcome outcome = runAsARun([] {
            platform::DirectoryLocks locks;
            recoverUnfinishedUpdate(locks);
        });
        if (c.finished) {
            EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
            EXPECT_EQ(contents(scratch.path()), (std::map<std::string, std::string>{
                                                    {"VNT01.DAT", "one"}, {"VNT01.REC", "rec"}}));
        } else {
            EXPECT_EQ(outcome.exitCode, 74) << outcome.output;
            EXPECT_EQ(contents(scratch.path()), before);
        }
    }
}

// What the recovery removes as a dead run's temporary file of a game: the
// names the update makes for a game data file (in any case, with twelve
// lower-case hexadecimal digits or an earlier version's process number), and
// nothing else.
TEST_F(Recovery, RemovesTheTemporaryFilesOfGamesAndNoOtherNames) {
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
        // A restore stages record files too.
        {".VNT01.REC.chronofix-0123456789ab", true},
        {"VNT01.DAT.chronofix-0123456789ab", false},
        {".VNT01.DAT.chronofix-model", false},
        // The mark's, made by a shift or by an earlier version's --mark.
        {"..chronofix-mark.chronofix-0123456789ab", true},
        {".chronofix-mark.new-0123456789ab", true},
        {".chronofix-mark.new-model", false},
    };
    for (const Case& c : cases) put(c.name, "left");
    testing::ChildOutcome outcome = runAsARun([] {
        platform::DirectoryLocks locks;
        recoverUnfinishedUpdate(locks);
    });
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    const std::map<std::string, std::string> now = contents(scratch.path());
    for (const Case& c : cases) EXPECT_EQ(now.count(c.name), c.ours ? 0U : 1U) << c.name;
}

TEST_F(Recovery, FinishesTheRenamesOfAKilledRunAndTouchesNothingElse) {
    const std::string temp1 = ".VNT01.DAT.chronofix-0123456789ab";
    const std::string temp2 = ".VNT02.DAT.chronofix-abcdef012345";
    put("VNT01.DAT", "new one");  // renamed before the kill
    put("VNT02.DAT", "old two");
    put(temp2, "new two");
    put("VNT03.DAT", "not listed");
    put("notes.txt", "the sysop's");
    putRecord({entryFor(temp1, "VNT01.DAT", "new one", "old one"),
               entryFor(temp2, "VNT02.DAT", "new two", "old two")});
    testing::ChildOutcome outcome = runAsARun([] {
        platform::DirectoryLocks locks;
        recoverUnfinishedUpdate(locks);
    });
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
        putRecord({entryFor(temp1, "VNT01.DAT", "new one", "old one"),
                   entryFor(temp2, "VNT02.DAT", "new two", "old two")});
        auto before = contents(scratch.path());
        testing::ChildOutcome outcome = runAsARun([] {
            platform::DirectoryLocks locks;
            recoverUnfinishedUpdate(locks);
        });
        EXPECT_EQ(outcome.exitCode, unfinishedUpdateRefusedExit);
        EXPECT_THAT(outcome.output, ::testing::HasSubstr("does not hold the bytes"));
        EXPECT_EQ(contents(scratch.path()), before);
    }
}

TEST_F(Recovery, RemovesTheTemporaryFilesOfADeadRunAndARecordNeverWhole) {
    put("VNT01.DAT", "old one");
    put(".VNT01.DAT.chronofix-0123456789ab", "half");
    put(".VNT09.DAT.chronofix-31337", "an earlier version's");
    put(".profile", "the sysop's");
    put(".VNT01.DAT.backup", "the sysop's");
    put(transaction::journalName, "chronofix commit record 2\n.VNT01.DAT.chr");
    testing::ChildOutcome outcome = runAsARun([] {
        platform::DirectoryLocks locks;
        recoverUnfinishedUpdate(locks);
    });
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
            platform::DirectoryLocks locks;
            transaction::Update update{platform::handleCeiling(), locks};
            for (const char* name : {"VNT01.DAT", "VNT02.DAT"}) {
                ReadGame read = readGameFileAsRun(name);
                if (whileRead && name == std::string("VNT02.DAT")) changeGame2();
                read.game.gameDaynum = wideToReal6(1.0L);
                stageGame(update, name, read.game, read.source);
            }
            if (!whileRead) changeGame2();
            commitStaged(update);
        });
        EXPECT_EQ(outcome.exitCode, gameChangedExit);
        EXPECT_THAT(outcome.output, ::testing::HasSubstr("'VNT02.DAT' was changed"));
        EXPECT_EQ(contents(scratch.path()),
                  (std::map<std::string, std::string>{{"VNT01.DAT", game}, {"VNT02.DAT", game}}));
    }
}

// An update refused after its journal was on the disk, whose clean-up can
// remove neither the temporary files nor the journal: nothing is renamed,
// and each file left behind is named on standard error with why, so the
// sysop knows what the next run will remove.
TEST_F(Recovery, WhatARefusedUpdateCannotRemoveIsTold) {
    const std::string game = joined(canonicalLines());
    put("VNT01.DAT", game);
    put("VNT02.DAT", game);
    testing::ChildOutcome outcome = runAsARun([&] {
        platform::DirectoryLocks locks;
        transaction::Update update{platform::handleCeiling(), locks, leftBehindTold()};
        for (const char* name : {"VNT01.DAT", "VNT02.DAT"}) stageShifted(update, name);
        platform::setFaultHook([&, changed = false](platform::Call call, const char* path) mutable {
            // Game 2 rewritten while the journal is flushed: the check after
            // it refuses the update.
            if (call == platform::Call::fdatasync && !changed) {
                changed = true;
                testing::writeFile("VNT02.DAT", game);
                struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
                ::utimes("VNT02.DAT", later);
            }
            if (call == platform::Call::unlink && path != nullptr)
                return platform::Fault::fail(EACCES);
            return platform::Fault::none();
        });
        commitStaged(update);
    });
    EXPECT_EQ(outcome.exitCode, gameChangedExit) << outcome.output;
    EXPECT_THAT(outcome.output, ::testing::HasSubstr("'VNT02.DAT' was changed"));
    std::vector<std::string> left;
    for (const auto& [file, bytes] : contents(scratch.path())) {
        if (file.starts_with("VNT")) {
            EXPECT_EQ(bytes, game) << file << " changed";
            continue;
        }
        left.push_back(file);
        EXPECT_THAT(outcome.output,
                    ::testing::HasSubstr("'" + file +
                                         "' could not be removed (access denied); the next run "
                                         "in this directory removes it"));
    }
    EXPECT_EQ(left.size(), 3u) << "two temporary files and the journal";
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
            platform::DirectoryLocks locks;
            transaction::Update update{platform::handleCeiling(), locks};
            for (int n = 1; n <= games; ++n) stageShifted(update, gameName(n));
            if (swap) {
                for (const auto& e : fs::directory_iterator(".")) {
                    std::string staged = e.path().filename().string();
                    if (!staged.starts_with("." + gameName(games))) continue;
                    testing::writeFile("swapped", testing::readFile(staged));
                    fs::rename("swapped", staged);
                }
            }
            commitStaged(update);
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
        testing::ChildOutcome outcome = runAsARun([] {
            platform::DirectoryLocks locks;
            recoverUnfinishedUpdate(locks);
        });
        EXPECT_EQ(outcome.exitCode, unfinishedUpdateRefusedExit);
        EXPECT_THAT(outcome.output, ::testing::HasSubstr("no temporary file Chronofix makes"));
        EXPECT_EQ(contents(outside.path()),
                  (std::map<std::string, std::string>{{"secret", secretBytes}}));
        std::map<std::string, std::string> now = contents(scratch.path());
        now.erase(transaction::journalName);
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
        platform::DirectoryLocks locks;
        transaction::Update update{platform::handleCeiling(), locks};
        for (int n = 1; n <= games; ++n) stageShifted(update, gameName(n));
        commitStaged(update);
    });
    ASSERT_EQ(outcome.exitCode, 0) << outcome.output;
    std::map<std::string, std::string> now = contents(elsewhere.path());
    // The directory was locked for the update: its lock file stays.
    EXPECT_EQ(now.erase(platform::lockFileName), 1u);
    ASSERT_EQ(now.size(), static_cast<std::size_t>(games)) << "no stray file";
    for (const auto& [file, bytes] : now) {
        EXPECT_FALSE(bytes == game) << file << " not shifted";
        EXPECT_EQ(bytes.size(), game.size()) << file;
    }
    for (int n = 1; n <= games; ++n) EXPECT_TRUE(fs::is_symlink(scratch.path() / gameName(n)));
}

// The directory a link leads to is locked before the update writes there: an
// odd lock file, or another run holding it, stops the run before anything is
// written there, with a line that names the game and says which.
TEST_F(Recovery, ALinkedDirectoryThatCannotBeLockedIsNamed) {
    const std::string game = joined(canonicalLines());
    struct Case {
        const char* what;
        bool heldByAnotherRun;
        const char* said;
    };
    const Case cases[] = {
        {"a link under the lock file's name", false,
         "'VNT07.DAT': the directory of the file it names cannot be locked: '.chronofix-lock' "
         "there is no plain file of its own"},
        {"the lock held by another run", true,
         "'VNT07.DAT': the directory of the file it names is locked by another run of Chronofix; "
         "no game was changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::ScratchDirectory elsewhere{"chronofix-elsewhere"};
        testing::writeFile(elsewhere.path() / "seven.dat", game);
        fs::remove(scratch.path() / "VNT07.DAT");
        fs::create_symlink(elsewhere.path() / "seven.dat", scratch.path() / "VNT07.DAT");
        platform::DirectoryLock held;
        const int directory = ::open(elsewhere.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(directory, 0);
        if (c.heldByAnotherRun) {
            bool busy = false;
            ASSERT_FALSE(held.take(directory, elsewhere.path().string(), busy));
        } else {
            fs::create_symlink("/nonexistent", elsewhere.path() / platform::lockFileName);
        }
        testing::ChildOutcome outcome = runAsARun([&] {
            platform::DirectoryLocks locks;
            transaction::Update update{platform::handleCeiling(), locks};
            stageShifted(update, "VNT07.DAT");
            commitStaged(update);
        });
        ::close(directory);
        EXPECT_EQ(outcome.exitCode, 162);
        EXPECT_THAT(outcome.output, ::testing::HasSubstr(c.said));
        std::map<std::string, std::string> now = contents(elsewhere.path());
        now.erase(platform::lockFileName);
        EXPECT_EQ(now, (std::map<std::string, std::string>{{"seven.dat", game}}));
    }
}

// Another file renamed over a game after the update pass read it is no change
// of the game but a replacement: the run says so and ends with 162.
TEST_F(Recovery, AGameReplacedBeforeTheRenamesIsToldAsReplaced) {
    const std::string game = joined(canonicalLines());
    put("VNT01.DAT", game);
    put("VNT02.DAT", game);
    testing::ChildOutcome outcome = runAsARun([&] {
        platform::DirectoryLocks locks;
        transaction::Update update{platform::handleCeiling(), locks};
        for (const char* name : {"VNT01.DAT", "VNT02.DAT"}) stageShifted(update, name);
        testing::writeFile("other", "another file\n");
        fs::rename("other", "VNT02.DAT");
        commitStaged(update);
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
        platform::DirectoryLocks locks;
        transaction::Update update{platform::handleCeiling(), locks};
        for (const char* name : {"VNT01.DAT", "VNT02.DAT"}) stageShifted(update, name);
        for (const auto& e : fs::directory_iterator(".")) {
            std::string staged = e.path().filename().string();
            if (!staged.starts_with(".VNT02.DAT")) continue;
            testing::writeFile("swapped", "planted\n");
            fs::rename("swapped", staged);
        }
        commitStaged(update);
    });
    EXPECT_EQ(outcome.exitCode, 162);
    EXPECT_EQ(contents(scratch.path()),
              (std::map<std::string, std::string>{{"VNT01.DAT", game}, {"VNT02.DAT", game}}));
}

// The identity of every game is checked again once the journal is on the
// disk, right before the renames: a game the door rewrote, or another file
// renamed over it, while the journal was flushed is never renamed over, and
// the journal goes. Something made under the journal's own name meanwhile
// stops the update the same way, with a line that names it.
TEST_F(Recovery, AChangeDuringTheJournalsFlushStopsTheUpdateWithNothingChanged) {
    const std::string game = joined(canonicalLines());
    struct Case {
        const char* what;
        platform::Call at;
        std::function<void()> change;
        int exitCode;
        const char* says;
    };
    const Case cases[] = {
        {"game 2 rewritten", platform::Call::fdatasync,
         [&] {
             testing::writeFile("VNT02.DAT", game);
             struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
             ::utimes("VNT02.DAT", later);
         },
         gameChangedExit, "'VNT02.DAT' was changed by another program"},
        {"game 2 replaced", platform::Call::fdatasync,
         [&] {
             testing::writeFile("other", "another file\n");
             fs::rename("other", "VNT02.DAT");
         },
         162, "'VNT02.DAT' was replaced by another file"},
        {"a journal made by someone else during the barrier", platform::Call::fsync,
         [&] { testing::writeFile(transaction::journalName, "someone's\n"); }, 162,
         "'.chronofix-commit' appeared while Chronofix was writing its own"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& e : fs::directory_iterator(scratch.path())) fs::remove(e.path());
        put("VNT01.DAT", game);
        put("VNT02.DAT", game);
        testing::ChildOutcome outcome = runAsARun([&] {
            platform::DirectoryLocks locks;
            transaction::Update update{platform::handleCeiling(), locks};
            for (const char* name : {"VNT01.DAT", "VNT02.DAT"}) stageShifted(update, name);
            // The journal's own flush, or a temporary file's flush in the
            // barrier.
            platform::setFaultHook(
                [&, done = false](platform::Call call, const char* path) mutable {
                    const bool journal =
                        path != nullptr && std::string(path) == transaction::journalName;
                    if (!done && call == c.at && (journal || call == platform::Call::fsync)) {
                        done = true;
                        c.change();
                    }
                    return platform::Fault::none();
                });
            prepareStagedGames(update);
            commitStagedGames(update);
        });
        EXPECT_EQ(outcome.exitCode, c.exitCode) << outcome.output;
        EXPECT_THAT(outcome.output, ::testing::HasSubstr(c.says));
        std::map<std::string, std::string> now = contents(scratch.path());
        EXPECT_EQ(now["VNT01.DAT"], game) << "no game renamed";
        if (c.exitCode == gameChangedExit) {
            EXPECT_EQ(now["VNT02.DAT"], game);
        }
        if (c.at == platform::Call::fdatasync) {
            EXPECT_EQ(now.count(transaction::journalName), 0u) << "the journal removed";
        }
        for (const auto& [name, bytes] : now) EXPECT_FALSE(isTemporary(name)) << name;
    }
}

// The transaction's states as a run goes through them, and where a failure
// leaves it: before the commit point abandoned, after it left for the next
// run.
TEST_F(Recovery, TheStatesFollowTheCommitPoint) {
    using State = transaction::Update::State;
    const std::string game = joined(canonicalLines());
    struct Case {
        const char* what;
        int failingRename;  // 0: none
        State after;
    };
    const Case cases[] = {{"all well", 0, State::done},
                          {"the first rename fails", 1, State::abandoned},
                          {"the second rename fails", 2, State::leftForNextRun}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : {"VNT01.DAT", "VNT02.DAT"}) put(name, game);
        fs::remove(scratch.path() / transaction::journalName);
        testing::ChildOutcome outcome = runAsARun([&] {
            platform::DirectoryLocks locks;
            transaction::Update update{platform::handleCeiling(), locks};
            if (update.state() != State::empty) std::_Exit(10);
            stageShifted(update, "VNT01.DAT");
            stageShifted(update, "VNT02.DAT");
            if (update.state() != State::staged) std::_Exit(11);
            prepareStagedGames(update);
            if (update.state() != State::prepared) std::_Exit(12);
            std::string concerned;
            bool left = false;
            int renames = 0;
            platform::setFaultHook([&](platform::Call call, const char*) {
                return call == platform::Call::rename && ++renames == c.failingRename
                           ? platform::Fault::fail(EIO)
                           : platform::Fault::none();
            });
            (void)update.commit(concerned, left);
            platform::setFaultHook({});
            std::_Exit(update.state() == c.after ? 0 : 13);
        });
        EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    }
}

// Two updates are two objects: what one stages, abandons or commits is its
// own, so one can be thrown away while the other goes on.
TEST_F(Recovery, TwoUpdatesAreIndependent) {
    const std::string game = joined(canonicalLines());
    put("VNT01.DAT", game);
    put("VNT02.DAT", game);
    testing::ChildOutcome outcome = runAsARun([&] {
        platform::DirectoryLocks locks;
        transaction::Update kept{platform::handleCeiling(), locks};
        stageShifted(kept, "VNT01.DAT");
        {
            transaction::Update dropped{platform::handleCeiling(), locks};
            stageShifted(dropped, "VNT02.DAT");
            if (dropped.staged() != 1 || kept.staged() != 1) std::_Exit(3);
        }
        int temporaries = 0;
        for (const auto& e : fs::directory_iterator("."))
            temporaries += isTemporary(e.path().filename().string()) ? 1 : 0;
        if (temporaries != 1) std::_Exit(4);
        commitStaged(kept);
    });
    EXPECT_EQ(outcome.exitCode, 0) << outcome.output;
    std::map<std::string, std::string> now = contents(scratch.path());
    EXPECT_NE(now["VNT01.DAT"], game);
    EXPECT_EQ(now["VNT02.DAT"], game);
    EXPECT_EQ(now.size(), 2u);
}

// Recovery reads within its bound: a record of gigabytes (sparse) under a
// small address-space limit is refused with a line, not a crash.
TEST_F(Recovery, AHugeRecordIsRefusedWithoutReadingIt) {
#ifdef CHRONOFIX_SANITIZED
    GTEST_SKIP() << "the sanitizers' run-time reserves more address space than the limit";
#endif
    {
        const int fd = ::open(transaction::journalName, O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
        ::close(fd);
    }
    testing::ChildOutcome outcome = runAsARun([] {
        struct rlimit small {
            1LL << 30, 1LL << 30
        };
        if (::setrlimit(RLIMIT_AS, &small) != 0) std::_Exit(3);
        {
            platform::DirectoryLocks locks;
            recoverUnfinishedUpdate(locks);
        }
    });
    EXPECT_EQ(outcome.exitCode, unfinishedUpdateRefusedExit);
    EXPECT_THAT(outcome.output, ::testing::HasSubstr("larger than any record"));
}

// What --report says of a pending update, from what the next run would do.
TEST_F(Recovery, ThePendingUpdateLineSaysWhatTheNextRunWillDo) {
    EXPECT_EQ(pendingUpdateLine(), "");
    const std::string temp2 = ".VNT02.DAT.chronofix-abcdef012345";
    put("VNT01.DAT", "new one");
    put("VNT02.DAT", "old two");
    put(temp2, "new two");
    putRecord({entryFor(".VNT01.DAT.chronofix-0123456789ab", "VNT01.DAT", "new one", "old one"),
               entryFor(temp2, "VNT02.DAT", "new two", "old two")});
    auto before = contents(scratch.path());
    EXPECT_THAT(pendingUpdateLine(), ::testing::HasSubstr("will first finish it (1 of its 2"));
    put("VNT02.DAT", "the door's");
    EXPECT_THAT(pendingUpdateLine(), ::testing::HasSubstr("refuse: 'VNT02.DAT' was changed since"));
    put("VNT02.DAT", "old two");
    EXPECT_EQ(contents(scratch.path()), before) << "looking changes nothing";
}

}  // namespace
}  // namespace chronofix::storetest
