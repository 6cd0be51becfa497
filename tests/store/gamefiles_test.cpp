#include "store/gamefiles.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include "store/gamerecord.h"
#include "store_fixture.h"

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

using GameExists = GameDirectory;

TEST_F(GameExists, LooksOnlyAtTheGamesOwnName) {
    put("VNT1.DAT", "");
    put("VNT001.DAT", "");
    put("VNT01.REC", "");
    EXPECT_FALSE(gameExists(gameDataFileName(1)));
    put("VNT01.DAT", "");
    EXPECT_TRUE(gameExists(gameDataFileName(1)));
    EXPECT_FALSE(gameExists(gameDataFileName(2)));
}

TEST_F(GameExists, CountsAFileThatCannotBeOpenedAsAbsent) {
    put("VNT07.DAT", "");
    failEvery(Call::openRead, EACCES);
    EXPECT_FALSE(gameExists(gameDataFileName(7)));
}

TEST_F(GameExists, EndsTheRunWhenTheCloseFails) {
    put("VNT07.DAT", "");
    ChildRun run = runInChild([] {
        failEvery(Call::close, EIO);
        (void)gameExists(gameDataFileName(7));
    });
    EXPECT_EQ(run.exitCode, 160);
    EXPECT_THAT(run.output, failureMessage(160));
}

// A pass finds and opens each game once: the read after the probe takes the
// file the probe opened, even when the name has since come to hold another.
TEST_F(GameExists, KeepsThePresentFileOpenForTheReadThatFollows) {
    put("VNT07.DAT", joined(canonicalLines()));
    platform::resetCallCounts();
    GameSource source;
    ASSERT_TRUE(gameExists("VNT07.DAT", source));
    ASSERT_TRUE(source.isOpen());
    put("other", "not a game");
    fs::rename("other", "VNT07.DAT");
    const GameRecord game = readGame(std::move(source));
    EXPECT_EQ(game.playerName[2], "Bob the Builder");
    EXPECT_EQ(platform::callCounts()[Call::lookup], 1u);
    EXPECT_EQ(platform::callCounts()[Call::openRead], 1u);
}

TEST_F(GameExists, KeepsNothingOpenForAnAbsentGame) {
    GameSource source;
    EXPECT_FALSE(gameExists("VNT07.DAT", source));
    EXPECT_FALSE(source.isOpen());
}

using RemoveRecordFile = GameDirectory;

TEST_F(RemoveRecordFile, DeletesThePresentFileAndNothingElse) {
    put("VNT07.REC", "record");
    put("VNT07.DAT", "data");
    platform::Freeing freeing;
    removeRecordFile(gameRecordFileName(7), freeing);
    EXPECT_EQ(names(), std::vector<std::string>{"VNT07.DAT"});
}

TEST_F(RemoveRecordFile, DoesNothingQuietlyWhenTheFileCannotBeOpened) {
    platform::Freeing freeing;
    removeRecordFile(gameRecordFileName(8), freeing);
    put("VNT08.REC", "record");
    failEvery(Call::openRead, EACCES);
    removeRecordFile(gameRecordFileName(8), freeing);
    EXPECT_EQ(names(), std::vector<std::string>{"VNT08.REC"});
}

TEST_F(RemoveRecordFile, EndsTheRunWhenTheDeleteIsRefused) {
    put("VNT09.REC", "record");
    ChildRun run = runInChild([] {
        failEvery(Call::unlink, EACCES);
        platform::Freeing freeing;
        removeRecordFile(gameRecordFileName(9), freeing);
    });
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_THAT(run.output, failureMessage(5));
    EXPECT_EQ(names(), std::vector<std::string>{"VNT09.REC"});
}

}  // namespace
}  // namespace chronofix::storetest
