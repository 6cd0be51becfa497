// Game files found by name without regard to case: which names are a game's,
// which are not, the clashes of two names that differ only in case, and the
// one listing of the current directory.
#include "store/gamedirectory.h"

#include <cerrno>

#include "store/gamefiles.h"
#include "store_fixture.h"

namespace chronofix::storetest {
namespace {

using Games = chronofix::GameDirectory;

// Builds a directory of game files from a list of names, or from a scan of the current directory,
// and checks which spelling it answers with for each game. A name found on the disk is returned as
// it is spelled there, and a game without one gets its own upper-case name. Most tests go through
// expectNames, which asks for all games, so a name wrongly taken for another game also shows. Two
// spellings of one file are reported as a clash, and the scan tests count system calls to show
// that the listing is made once.
struct Found {
    std::int16_t gameNumber;
    const char* data;    // the data file name expected
    const char* record;  // the record file name expected
};

// Every game not in `found` keeps its own names.
void expectNames(const Games& games, std::vector<Found> found) {
    for (std::int16_t n = 1; n <= lastGameNumber; ++n) {
        std::string data = gameDataFileName(n);
        std::string record = gameRecordFileName(n);
        for (const Found& f : found) {
            // Both names are replaced together, so an entry has to give the default spelling for a
            // file that is not on the disk, as {1, "vnt01.dat", "VNT01.REC"} does.
            if (f.gameNumber == n) data = f.data, record = f.record;
        }
        EXPECT_EQ(games.dataFileName(n), data) << "game " << n;
        EXPECT_EQ(games.recordFileName(n), record) << "game " << n;
    }
}

TEST(GameDirectoryNames, AreFoundInAnyCase) {
    // The data file and the record file of a game are looked up apart: game 9 has both, in
    // different spellings, while game 7 has only a record file and keeps VNT07.DAT for its data.
    const Games games = Games::fromNames({"vnt01.dat", "Vnt05.Dat", "vnt100.dat", "vnt07.rec",
                                          "VNT09.DAT", "vNt09.ReC", "vnt255.DAT", "VNT10.rec"});
    EXPECT_FALSE(games.clash());
    expectNames(games, {{1, "vnt01.dat", "VNT01.REC"},
                        {5, "Vnt05.Dat", "VNT05.REC"},
                        {7, "VNT07.DAT", "vnt07.rec"},
                        {9, "VNT09.DAT", "vNt09.ReC"},
                        {10, "VNT10.DAT", "VNT10.rec"},
                        {100, "vnt100.dat", "VNT100.REC"},
                        {255, "vnt255.DAT", "VNT255.REC"}});
}

TEST(GameDirectoryNames, OnlyTheGamesOwnNamesButForCaseAreTaken) {
    struct Case {
        const char* why;
        std::vector<std::string> names;
    };
    // The number must be written as the game's own name has it, with two digits below 100 and no
    // further zeros. Were VNT010.DAT taken for game 10, dataFileName(10) would give it in place of
    // VNT10.DAT.
    const Case cases[] = {
        {"no game 1, no game 0", {"VNT1.DAT", "vnt001.dat", "VNT001.REC", "vnt0.dat"}},
        {"leading zeros", {"VNT010.DAT", "vnt0100.dat", "VNT0255.REC"}},
        {"past the last game", {"VNT256.DAT", "vnt256.rec", "VNT1000.DAT", "VNT-1.DAT"}},
        {"other extensions", {"vnt02.bak", "VNT02.DAT.BAK", "vnt03.txt", "VNT03", "VNT03."}},
        {"near misses", {"VNT04.DA", "VNT04.DATA", "VNT04.DAT ", " VNT04.DAT", "VNT04,DAT"}},
        {"other letters", {"XVNT06.DAT", "VNT06DAT", "VNT 6.DAT", "VNT06.D\xC1T", "WNT06.DAT"}},
        {"temporaries", {".VNT08.DAT.chronofix-123", "vnt08.dat~", ".", ".."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const Games games = Games::fromNames(c.names);
        // Needed beside the check of names: two wrong names taken for one file, such as VNT1.DAT
        // and vnt001.dat for game 1, would appear as a clash.
        EXPECT_FALSE(games.clash());
        expectNames(games, {});
    }
}

TEST(GameDirectoryNames, DoNotDependOnTheOrderOfTheListing) {
    // Game 2 has two spellings of its data file, so the comparison also covers a clash. Which of
    // them dataFileName answers with is not fixed here, only that both orders agree.
    std::vector<std::string> names{"vnt03.dat", "VNT01.REC", "Vnt02.dAT",
                                   "vnt03.REC", "VNT02.DAT", "junk"};
    const Games forward = Games::fromNames(names);
    std::reverse(names.begin(), names.end());
    const Games backward = Games::fromNames(names);
    for (std::int16_t n = 1; n <= 3; ++n) {
        EXPECT_EQ(forward.dataFileName(n), backward.dataFileName(n)) << "game " << n;
        EXPECT_EQ(forward.recordFileName(n), backward.recordFileName(n)) << "game " << n;
    }
    EXPECT_EQ(forward.clashMessage(), backward.clashMessage());
}

TEST(GameDirectoryClashes, TwoNamesOfOneFileAreAClashWithBothNames) {
    const Games games = Games::fromNames({"vnt01.dat", "VNT02.DAT", "VNT01.DAT"});
    // An ASSERT, as front() below must not be called on an empty list.
    ASSERT_TRUE(games.clash());
    ASSERT_EQ(games.clashes().size(), 1u);
    const NameClash& clash = games.clashes().front();
    EXPECT_EQ(clash.gameNumber, 1);
    EXPECT_TRUE(clash.dataFile);
    EXPECT_EQ(clash.gameName, "VNT01.DAT");
    // The names come in byte order, capitals before small letters, and not in the order of the
    // listing, where vnt01.dat stood first.
    EXPECT_EQ(clash.names, (std::vector<std::string>{"VNT01.DAT", "vnt01.dat"}));
    EXPECT_EQ(games.clashMessage(),
              "chronofix: 'VNT01.DAT' and 'vnt01.dat' both name the data file of game 1; keep "
              "only one of them; nothing was changed");
    // A clash in one game leaves the lookup of the others working.
    EXPECT_EQ(games.dataFileName(2), "VNT02.DAT");
}

// Whatever order the listing has: by game number, the data file first.
TEST(GameDirectoryClashes, AreListedByGameWithTheDataFileFirst) {
    const Games games =
        Games::fromNames({"vnt200.rec", "VNT07.REC", "vnt07.REC", "VNT200.REC", "Vnt07.rec",
                          "VNT07.DAT", "vnt07.dat", "VNT03.DAT", "vnt03.rec"});
    // One clash is kept for each file and not for each pair of names: the three spellings of game
    // 7's record file make a single entry. Game 3 adds none, since a data file and a record file
    // are different files.
    ASSERT_EQ(games.clashes().size(), 3u);
    const NameClash& data7 = games.clashes()[0];
    const NameClash& record7 = games.clashes()[1];
    const NameClash& record200 = games.clashes()[2];
    EXPECT_EQ(data7.gameNumber, 7);
    EXPECT_TRUE(data7.dataFile);
    EXPECT_EQ(record7.gameNumber, 7);
    EXPECT_FALSE(record7.dataFile);
    EXPECT_EQ(record7.gameName, "VNT07.REC");
    // Compared byte by byte: the second letter puts VNT07.REC before Vnt07.rec, and the small v
    // puts vnt07.REC last.
    EXPECT_EQ(record7.names, (std::vector<std::string>{"VNT07.REC", "Vnt07.rec", "vnt07.REC"}));
    EXPECT_EQ(record200.gameNumber, 200);
    EXPECT_EQ(record200.names, (std::vector<std::string>{"VNT200.REC", "vnt200.rec"}));
    // The message covers the first clash alone; the others are found through clashes().
    EXPECT_EQ(games.clashMessage(),
              "chronofix: 'VNT07.DAT' and 'vnt07.dat' both name the data file of game 7; keep "
              "only one of them; nothing was changed");
    EXPECT_EQ(games.dataFileName(3), "VNT03.DAT");
    EXPECT_EQ(games.recordFileName(3), "vnt03.rec");
}

TEST(GameDirectoryClashes, AMessageNamesEveryNameOfTheFileOnOneLine) {
    const Games games = Games::fromNames({"vnt42.rec", "VNT42.REC", "Vnt42.Rec"});
    const std::string message = games.clashMessage();
    // With three names the wording changes from "both" to "all", with a comma before the last
    // pair.
    EXPECT_EQ(message,
              "chronofix: 'VNT42.REC', 'Vnt42.Rec' and 'vnt42.rec' all name the record file of "
              "game 42; keep only one of them; nothing was changed");
    EXPECT_EQ(message.find_first_of("\r\n"), std::string::npos);
    // A single name is no clash whatever its case, and the message is then empty.
    EXPECT_EQ(Games::fromNames({"vnt42.rec"}).clashMessage(), "");
}

// The scan lists the current directory, the fixture's own.
using GameDirectoryScan = GameDirectory;

TEST_F(GameDirectoryScan, FindsTheFilesOfTheCurrentDirectoryOnce) {
    for (const char* name : {"vnt01.dat", "Vnt05.Dat", "vnt100.dat", "vnt07.rec", "VNT1.DAT"})
        put(name, "x");
    fs::create_directory("vnt09.dat");  // a name is a name: the probe refuses a directory
    // Resets after the files are made, so that the count below belongs to the scan alone.
    platform::resetCallCounts();
    const Games games = scanGameDirectory();
    EXPECT_FALSE(games.listingFailure());
    EXPECT_FALSE(games.clash());
    // VNT1.DAT is listed with the rest but belongs to no game, so game 1 keeps the spelling
    // vnt01.dat.
    expectNames(games, {{1, "vnt01.dat", "VNT01.REC"},
                        {5, "Vnt05.Dat", "VNT05.REC"},
                        {7, "VNT07.DAT", "vnt07.rec"},
                        {9, "vnt09.dat", "VNT09.REC"},
                        {100, "vnt100.dat", "VNT100.REC"}});
    // The open, ".", "..", six names, the end, the close; and nothing more
    // when the names are asked for again after another case has come.
    EXPECT_EQ(platform::callCounts()[platform::Call::listDirectory], 1u + 8u + 1u + 1u);
    // A fresh scan would now report a clash for game 2. The existing object still answers from its
    // first listing, so the names cannot change under a run that has begun.
    put("VNT02.DAT", "x");
    put("vnt02.dat", "x");
    platform::resetCallCounts();
    expectNames(games, {{1, "vnt01.dat", "VNT01.REC"},
                        {5, "Vnt05.Dat", "VNT05.REC"},
                        {7, "VNT07.DAT", "vnt07.rec"},
                        {9, "vnt09.dat", "VNT09.REC"},
                        {100, "vnt100.dat", "VNT100.REC"}});
    EXPECT_FALSE(games.clash());
    EXPECT_EQ(platform::callCounts()[platform::Call::listDirectory], 0u);
}

TEST_F(GameDirectoryScan, SeesAClashInTheDirectory) {
    // Needs a file system that tells case apart; on one that does not, the second put would write
    // to the first file and there would be no clash.
    put("VNT01.DAT", "x");
    put("vnt01.dat", "y");
    const Games games = scanGameDirectory();
    ASSERT_TRUE(games.clash());
    EXPECT_EQ(games.clashes().front().names, (std::vector<std::string>{"VNT01.DAT", "vnt01.dat"}));
    // The scan only reports: both files are still there afterwards.
    EXPECT_EQ(names(), (std::vector<std::string>{"VNT01.DAT", "vnt01.dat"}));
}

// Root lists any directory, so the refusal comes through the seam.
TEST_F(GameDirectoryScan, ADirectoryThatCannotBeListedLeavesTheGamesOwnNames) {
    // Present but not to be found: with the listing refused, game 1 is answered with VNT01.DAT and
    // not with this spelling.
    put("vnt01.dat", "x");
    platform::setFaultHook([](platform::Call call, const char*) {
        return call == platform::Call::listDirectory ? platform::Fault::fail(EACCES)
                                                     : platform::Fault::none();
    });
    const Games games = scanGameDirectory();
    // The refusal is kept in the object and not thrown or taken for an empty directory; a caller
    // has to ask listingFailure() to tell the two apart, as the names come out alike.
    EXPECT_EQ(platform::failureNumberOf(games.listingFailure()), 5);
    EXPECT_EQ(games.listingFailure().call, platform::Call::listDirectory);
    EXPECT_FALSE(games.clash());
    expectNames(games, {});
}

TEST(GameDirectoryNames, WithoutAListingAreTheGamesOwn) {
    // A default-built object answers like one made from an empty listing, so lookups work before
    // any scan.
    const Games games;
    EXPECT_FALSE(games.clash());
    EXPECT_FALSE(games.listingFailure());
    expectNames(games, {});
}

}  // namespace
}  // namespace chronofix::storetest
