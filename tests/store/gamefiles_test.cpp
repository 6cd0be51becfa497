#include "store/gamefiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <utility>

#include "store/gamerecord.h"
#include "store/inplay.h"
#include "store/startchecks.h"
#include "store_fixture.h"
#include "tests/store/game_io.h"

namespace chronofix::storetest {
namespace {

using platform::Call;
using platform::Fault;

TEST(GameFileNames, PadOnlySingleDigitNumbers) {
    const std::pair<std::int16_t, const char*> cases[] = {
        {1, "VNT01"},  {9, "VNT09"},    {10, "VNT10"},   {42, "VNT42"},
        {99, "VNT99"}, {100, "VNT100"}, {200, "VNT200"}, {255, "VNT255"},
    };
    for (const auto& [number, stem] : cases) {
        EXPECT_EQ(gameFileStem(number), stem);
        EXPECT_EQ(gameDataFileName(number), std::string(stem) + ".DAT");
        EXPECT_EQ(gameRecordFileName(number), std::string(stem) + ".REC");
    }
}

// Fails every call of one kind with one errno.
void failEvery(Call kind, int err) {
    platform::setFaultHook(
        [=](Call call, const char*) { return call == kind ? Fault::fail(err) : Fault::none(); });
}

// What the scan at the start of a run finds in the fixture's directory.
chronofix::GameDirectory scanned() {
    return findGameFiles();
}

using OpenGame = GameDirectory;

TEST_F(OpenGame, TakesOnlyWhatTheScanFoundUnderTheGamesOwnName) {
    put("VNT1.DAT", "");
    put("VNT001.DAT", "");
    put("VNT01.REC", "");
    platform::FoundFile opened;
    EXPECT_FALSE(openGame(scanned().dataFile(1), opened));
    put("VNT01.DAT", "");
    const chronofix::GameDirectory games = scanned();
    EXPECT_TRUE(openGame(games.dataFile(1), opened));
    EXPECT_FALSE(openGame(games.dataFile(2), opened));
    put("VNT02.DAT", "");
    EXPECT_FALSE(openGame(games.dataFile(2), opened)) << "a game that came after the scan";
}

// The scan asks whether the run may read the file: one it may not is no game
// to a pass (the run refuses it before the passes, startchecks.h).
TEST_F(OpenGame, PassesOverAFileTheScanFoundUnreadable) {
    put("VNT07.DAT", "");
    failEvery(Call::access, EACCES);
    const chronofix::GameDirectory games = scanned();
    EXPECT_TRUE(games.dataFile(7).present);
    EXPECT_EQ(platform::failureNumberOf(games.dataFile(7).unreadable), 5);
    platform::FoundFile opened;
    EXPECT_FALSE(openGame(games.dataFile(7), opened));
    EXPECT_EQ(opened.file, platform::noHandle);
}

TEST_F(OpenGame, PassesOverAGameRemovedSinceTheScan) {
    put("VNT07.DAT", "");
    const chronofix::GameDirectory games = scanned();
    fs::remove("VNT07.DAT");
    platform::FoundFile opened;
    EXPECT_FALSE(openGame(games.dataFile(7), opened));
}

// Another file under the name is not the game the run looked at: the pass
// stops on it rather than take it.
// With one line, which names the file and says what happened.
TEST_F(OpenGame, EndsTheRunOnAFilePutInTheGamesPlaceSinceTheScan) {
    struct Case {
        const char* why;
        std::function<void()> replace;
    };
    const Case cases[] = {{"another file renamed over it",
                           [] {
                               put("other", "not a game");
                               fs::rename("other", "VNT07.DAT");
                           }},
                          {"a symbolic link", [] {
                               put("other", "not a game");
                               fs::remove("VNT07.DAT");
                               fs::create_symlink("other", "VNT07.DAT");
                           }}};
    for (const Case& c : cases) {
        put("VNT07.DAT", joined(canonicalLines()));
        ChildRun run = runInChild([&] {
            ::dup2(1, 2);  // the line on standard error, after the message
            const chronofix::GameDirectory games = scanned();
            c.replace();
            platform::FoundFile opened;
            (void)openGame(games.dataFile(7), opened);
        });
        EXPECT_NE(run.exitCode, 77) << c.why;
        EXPECT_NE(run.exitCode, 0) << c.why;
        EXPECT_THAT(run.output,
                    ::testing::EndsWith("chronofix: 'VNT07.DAT' was replaced by another "
                                        "file since the run found it; no game was "
                                        "changed\n"))
            << c.why;
        fs::remove("VNT07.DAT");
        fs::remove("other");
    }
}

TEST_F(OpenGame, EndsTheRunWhenTheCloseFails) {
    put("VNT07.DAT", joined(canonicalLines()));
    ChildRun run = runInChild([] {
        const chronofix::GameDirectory games = scanned();
        platform::FoundFile opened;
        if (!openGame(games.dataFile(7), opened)) return;
        failEvery(Call::close, EIO);
        (void)readGame(std::move(opened));
    });
    EXPECT_EQ(run.exitCode, 160);
    EXPECT_THAT(run.output, failureMessage(160));
}

// What the rewrite keeps is the file as the pass opened it: a mode changed
// since the scan is the one kept, and a file made read-only since is
// refused.
TEST_F(OpenGame, TakesTheFilesModeAsItIsAtTheOpen) {
    put("VNT07.DAT", joined(canonicalLines()));
    ASSERT_EQ(::chmod("VNT07.DAT", 0666), 0);
    const chronofix::GameDirectory games = scanned();
    ASSERT_EQ(::chmod("VNT07.DAT", 0600), 0);
    platform::FoundFile opened;
    ASSERT_TRUE(openGame(games.dataFile(7), opened));
    EXPECT_EQ(opened.mode & 07777, 0600u);
    ASSERT_EQ(::chmod("VNT07.DAT", 0444), 0);
    ChildRun run = runInChild([&] {
        platform::FoundFile again;
        if (!openGame(games.dataFile(7), again)) ::_exit(98);
        ReadGame read = readGameFile(std::move(again));
        writeGameAsRun("VNT07.DAT", read.game, read.source);
    });
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_EQ(contents("VNT07.DAT"), joined(canonicalLines()));
}

// A pass opens each game once, by what the scan found and without looking
// its name up again; the read takes the file opened, even when the name has
// since come to hold another.
TEST_F(OpenGame, OpensByWhatTheScanFoundAndReadsThatFile) {
    put("VNT07.DAT", joined(canonicalLines()));
    const chronofix::GameDirectory games = scanned();
    platform::resetCallCounts();
    platform::FoundFile opened;
    ASSERT_TRUE(openGame(games.dataFile(7), opened));
    ASSERT_NE(opened.file, platform::noHandle);
    put("other", "not a game");
    fs::rename("other", "VNT07.DAT");
    const GameRecord game = readGame(std::move(opened));
    EXPECT_EQ(game.playerName[2], "Bob the Builder");
    EXPECT_EQ(platform::callCounts()[Call::lookup], 0u);
    EXPECT_EQ(platform::callCounts()[Call::openRead], 1u);
}

// The scan opens a game to look at it, and the door check asks through that
// very handle, which the passes then read: one open for the whole run, and
// no look-up of the name.
TEST_F(OpenGame, TheScanOpensAGameOnceForTheDoorCheckAndThePasses) {
    put("VNT07.DAT", joined(canonicalLines()));
    platform::resetCallCounts();
    chronofix::GameDirectory games = scanned();
    OpenGames open{platform::handleCeiling()};
    refuseGamesInPlay(games, open);
    platform::FoundFile opened;
    ASSERT_TRUE(open.takeOpened(7, opened));
    EXPECT_EQ(readGame(std::move(opened)).playerName[2], "Bob the Builder");
    EXPECT_EQ(platform::callCounts()[Call::openRead], 1u);
    EXPECT_EQ(platform::callCounts()[Call::lookup], 0u);
    EXPECT_EQ(platform::callCounts()[Call::status], 1u);
}

// The journal needs the bytes the update pass read: the reader's own reads
// give them, whole, with no second reading of the file. The analysis pass
// keeps the game open, and the update pass reads it again from its start.
TEST_F(OpenGame, TheUpdatePassTalliesEveryByteItReadThroughTheKeptHandle) {
    const std::string text = joined(canonicalLines());
    put("VNT07.DAT", text);
    const chronofix::GameDirectory games = scanned();
    OpenGames open{platform::handleCeiling()};
    platform::FoundFile opened;
    ASSERT_TRUE(openGame(games.dataFile(7), opened));
    ReadGame first = readGameFile(std::move(opened));
    open.keep(7, std::move(first.source));
    platform::resetCallCounts();
    ASSERT_TRUE(open.reopen(7, games.dataFile(7), opened));
    ReadGame again = readGameFile(std::move(opened));
    EXPECT_EQ(platform::callCounts()[Call::openRead], 0u) << "read through the kept handle";
    EXPECT_EQ(again.game, first.game);
    platform::Checksum whole;
    whole.add(text.data(), text.size());
    EXPECT_EQ(again.source.read, (platform::Original{text.size(), whole.value()}));
    // Removed in between, it is passed over.
    open.keep(7, std::move(again.source));
    fs::remove("VNT07.DAT");
    EXPECT_FALSE(open.reopen(7, games.dataFile(7), opened));
}

using RemoveRecordFile = GameDirectory;

TEST_F(RemoveRecordFile, DeletesThePresentFileAndNothingElse) {
    put("VNT07.REC", "record");
    put("VNT07.DAT", "data");
    const chronofix::GameDirectory games = scanned();
    platform::Freeing freeing{platform::handleCeiling()};
    EXPECT_TRUE(removeRecordFile(gameRecordFileName(7), games.recordFile(7), freeing));
    EXPECT_EQ(names(), std::vector<std::string>{"VNT07.DAT"});
    EXPECT_FALSE(removeRecordFile(gameRecordFileName(7), games.recordFile(7), freeing))
        << "gone since";
}

TEST_F(RemoveRecordFile, DoesNothingQuietlyWhenTheFileCannotBeRead) {
    platform::Freeing freeing{platform::handleCeiling()};
    EXPECT_FALSE(removeRecordFile(gameRecordFileName(8), scanned().recordFile(8), freeing));
    put("VNT08.REC", "record");
    failEvery(Call::access, EACCES);
    const chronofix::GameDirectory games = scanned();
    platform::setFaultHook({});
    EXPECT_FALSE(recordFileThere(games.recordFile(8)));
    EXPECT_FALSE(removeRecordFile(gameRecordFileName(8), games.recordFile(8), freeing));
    EXPECT_EQ(names(), std::vector<std::string>{"VNT08.REC"});
}

// A record file made read-only since the scan, or one put in its place, is
// judged as it is when it goes: without a write permission bit it stays.
TEST_F(RemoveRecordFile, JudgesTheFileAsItIsWhenItGoes) {
    struct Case {
        const char* why;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"made read-only", [] { ASSERT_EQ(::chmod("VNT07.REC", 0444), 0); }},
        {"another file put in its place",
         [] {
             fs::remove("VNT07.REC");
             put("VNT07.REC", "keep");
             ASSERT_EQ(::chmod("VNT07.REC", 0444), 0);
         }},
    };
    for (const Case& c : cases) {
        put("VNT07.REC", "record");
        ASSERT_EQ(::chmod("VNT07.REC", 0644), 0);
        ChildRun run = runInChild([&] {
            const chronofix::GameDirectory games = scanned();
            c.change();
            platform::Freeing freeing{platform::handleCeiling()};
            removeRecordFile(gameRecordFileName(7), games.recordFile(7), freeing);
        });
        EXPECT_EQ(run.exitCode, 5) << c.why;
        EXPECT_TRUE(fs::exists("VNT07.REC")) << c.why;
        fs::remove("VNT07.REC");
    }
}

TEST_F(RemoveRecordFile, EndsTheRunWhenTheDeleteIsRefused) {
    put("VNT09.REC", "record");
    ChildRun run = runInChild([] {
        const chronofix::GameDirectory games = scanned();
        failEvery(Call::unlink, EACCES);
        platform::Freeing freeing{platform::handleCeiling()};
        removeRecordFile(gameRecordFileName(9), games.recordFile(9), freeing);
    });
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_THAT(run.output, failureMessage(5));
    EXPECT_EQ(names(), std::vector<std::string>{"VNT09.REC"});
}

}  // namespace
}  // namespace chronofix::storetest
