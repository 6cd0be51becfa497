// What the sysop is told when the commit itself fails: the file it was
// about, on standard error, whole; and a failure after the last rename,
// which changes nothing made, leaves the record for the next run.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/errors.h"
#include "tests/driver/game_fixture.h"
#include "tests/support/detached_run.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* clock = "2026-12-22 06:00:00.00";

// A game at `quarters` (2400.25 is 9601), every daynum moved by `shift`.
GameFixture gameAt(int quarters, int shift = 0) {
    GameFixture g;
    g.gameDaynum = daynumText(quarters + shift);
    g.playerDaynums.fill(daynumText(shift));
    return g;
}

class Commit : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(dir_ / "VNT02.DAT", gameAt(9601).text());
        writeFile(dir_ / "VNT05.DAT", gameAt(9206).text());
    }

    DetachedOutcome shiftByOne(const std::string& faults) const {
        return runDetached(CHRONOFIX_TESTBUILD, {"--add", "1", "--yes"}, dir_,
                           {{"CHRONOFIX_TEST_CLOCK", clock}, {"CHRONOFIX_TEST_FAULTS", faults}});
    }

    bool shiftedBy(int quarters) const {
        return readFile(dir_ / "VNT02.DAT") == gameAt(9601, quarters).text() &&
               readFile(dir_ / "VNT05.DAT") == gameAt(9206, quarters).text();
    }

    ScratchDirectory scratch_{"chronofix-commit"};
    fs::path dir_ = scratch_.path();
};

// Before the first rename nothing is changed, and the line names the file
// whose call failed.
TEST_F(Commit, AFailureBeforeTheFirstRenameNamesItsFile) {
    struct Case {
        const char* faults;
        const char* said;
    };
    const Case cases[] = {
        {"rename:1:EIO", "chronofix: 'VNT02.DAT': general failure; no game was changed\n"},
        {"create:1:EIO:.chronofix-commit",
         "chronofix: '.chronofix-commit': general failure; no game was changed\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        DetachedOutcome o = shiftByOne(c.faults);
        EXPECT_EQ(o.code, 162);
        EXPECT_EQ(o.err, c.said);
        EXPECT_TRUE(shiftedBy(0));
        EXPECT_FALSE(fs::exists(dir_ / ".chronofix-commit"));
    }
}

// The lock file just made cannot be given its mode: the run does not go on
// holding a lock whose file the wrong users could open, and says once what
// failed (the remedy of whom to run as only where the system refused).
TEST_F(Commit, ALockFileThatCannotBeSettledEndsTheRunNamingTheDirectory) {
    DetachedOutcome o = shiftByOne("attributes:1:EIO");
    EXPECT_EQ(o.code, 162);
    EXPECT_EQ(o.err, "chronofix: the directory '" + dir_.string() +
                         "' cannot be locked through '.chronofix-lock': Input/output error; "
                         "nothing was changed\n");
    EXPECT_TRUE(shiftedBy(0));
}

// The directory's flush after the renames fails: the games are shifted and
// the run ends as one that shifted them (a script that ran it again would
// shift twice), but it says so, and the record stays until the next run has
// seen the games as this one left them.
TEST_F(Commit, AFlushAfterTheRenamesThatFailsKeepsTheRecordForTheNextRun) {
    // The barrier's, the journal's, then the one after the renames.
    DetachedOutcome o = shiftByOne("syncDirectory:3:EIO");
    EXPECT_EQ(o.code, 0) << o.err;
    EXPECT_EQ(o.err, "chronofix: the games are shifted, but '" + dir_.string() +
                         "': general failure; the commit record '.chronofix-commit' stays, and "
                         "the next run checks the games against it and removes it\n");
    EXPECT_TRUE(shiftedBy(4));
    EXPECT_TRUE(fs::exists(dir_ / ".chronofix-commit"));
    DetachedOutcome next =
        runDetached(CHRONOFIX_TESTBUILD, {"--report"}, dir_, {{"CHRONOFIX_TEST_CLOCK", clock}});
    EXPECT_THAT(next.out, HasSubstr("pending"));
    DetachedOutcome again = shiftByOne("");
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_FALSE(fs::exists(dir_ / ".chronofix-commit"));
    EXPECT_TRUE(shiftedBy(8));  // its own day, not the first one again
}

// Once a run has finished an earlier run's update, games were changed: a
// later refusal says that nothing more was.
TEST_F(Commit, AfterARecoveryALaterRefusalSaysNothingMoreWasChanged) {
    DetachedOutcome cut = shiftByOne("rename:2:EIO");
    ASSERT_EQ(cut.code, 162) << cut.err;
    ASSERT_TRUE(fs::exists(dir_ / ".chronofix-commit"));
    DetachedOutcome next = shiftByOne("create:1:EIO:.chronofix-commit");
    EXPECT_EQ(next.code, 162);
    EXPECT_EQ(next.err,
              "chronofix: finished the update of 2 games that an earlier run left unfinished\n"
              "chronofix: '.chronofix-commit': general failure; nothing more was changed (an "
              "earlier run's update was finished first)\n");
    EXPECT_TRUE(shiftedBy(4));
}

// Whatever call fails, a run that ends with a failure number says on
// standard error what it was about: every call kind failed in turn, at a few
// of its calls, under a shift with a mark and under --mark.
TEST_F(Commit, EveryFailureStopHasItsLine) {
    std::vector<std::string> calls;
    for (std::size_t i = 0; i < static_cast<std::size_t>(platform::Call::count); ++i)
        calls.emplace_back(platform::callName(static_cast<platform::Call>(i)));
    int stops = 0;
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--add", "1", "--yes"}, std::vector<std::string>{"--mark"}}) {
        for (const std::string& call : calls) {
            for (int nth : {1, 2, 3, 5, 9}) {
                const std::string rule = call + ":" + std::to_string(nth) + ":EIO";
                SCOPED_TRACE(arguments.front() + " " + rule);
                ScratchDirectory scratch{"chronofix-stops"};
                writeFile(scratch.path() / "VNT02.DAT", gameAt(9601).text());
                writeFile(scratch.path() / "VNT02.REC", "record");
                writeFile(scratch.path() / ".chronofix-mark", "15300.000000\n");
                DetachedOutcome o =
                    runDetached(CHRONOFIX_TESTBUILD, arguments, scratch.path(),
                                {{"CHRONOFIX_TEST_CLOCK", clock}, {"CHRONOFIX_TEST_FAULTS", rule}});
                if (o.code < 100 || o.code == 255) continue;
                ++stops;
                EXPECT_THAT(o.err, ::testing::StartsWith("chronofix: ")) << o.out;
                EXPECT_THAT(o.err, ::testing::Not(HasSubstr("chronofix: chronofix: ")));
            }
        }
    }
    EXPECT_GT(stops, 50);  // the faults did stop runs
}

// The mark's new file, which --mark cannot rename and then cannot remove,
// is named with why; the next run removes it.
TEST_F(Commit, AMarksNewFileThatCannotBeRemovedIsToldAndTheNextRunRemovesIt) {
    writeFile(dir_ / ".chronofix-mark", "15300.000000\n");
    DetachedOutcome o =
        runDetached(CHRONOFIX_TESTBUILD, {"--mark"}, dir_,
                    {{"CHRONOFIX_TEST_CLOCK", clock},
                     {"CHRONOFIX_TEST_FAULTS", "rename:1:EIO:.chronofix-mark;unlink:1:EACCES"}});
    EXPECT_EQ(o.code, 162);
    EXPECT_THAT(o.err, ::testing::MatchesRegex(
                           ".*'\\.\\.chronofix-mark\\.chronofix-[^']+' could not be removed \\(access "
                           "denied\\); the next run in this directory removes it\n.*"));
    EXPECT_EQ(readFile(dir_ / ".chronofix-mark"), "15300.000000\n");
    auto leftovers = [&] {
        int found = 0;
        for (const auto& e : fs::directory_iterator(dir_))
            found += e.path().filename().string().starts_with("..chronofix-mark.chronofix-") ? 1 : 0;
        return found;
    };
    EXPECT_EQ(leftovers(), 1);
    EXPECT_EQ(runDetached(CHRONOFIX_TESTBUILD, {"--mark"}, dir_, {{"CHRONOFIX_TEST_CLOCK", clock}})
                  .code,
              0);
    EXPECT_EQ(leftovers(), 0);
}

// A line that names a long path is written whole.
TEST_F(Commit, ALineNamingALongPathIsWhole) {
    fs::path deep = dir_;
    for (int i = 0; i < 6; ++i) deep /= std::string(200, static_cast<char>('a' + i));
    fs::create_directories(deep);
    DetachedOutcome o = runDetached(CHRONOFIX_TESTBUILD, {"--add", "1", "--yes"}, deep,
                                    {{"CHRONOFIX_TEST_CLOCK", clock}});
    EXPECT_EQ(o.code, 66);
    ASSERT_GT(o.err.size(), deep.string().size());
    EXPECT_THAT(o.err, HasSubstr("'" + deep.string() + "'"));
    EXPECT_THAT(o.err, ::testing::EndsWith("; 0 record files removed\n"));
}

}  // namespace
}  // namespace chronofix::testing
