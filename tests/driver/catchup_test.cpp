// The board's unattended runs: the mark of its last time up, the catch-up
// after an outage that adds the whole days since the mark, and the trust a
// mark must earn before it may shift any game. Each run is the test build in
// a session of its own, no terminal, with the clock fixed: the mark at
// 22 December 2026, 06:00 (daynum 15330.25), the catch-up 3.6 days later.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/driver/game_fixture.h"
#include "tests/support/detached_run.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

constexpr const char* markTime = "2026-12-22 06:00:00.00";     // 15330.25
constexpr const char* outageEnd = "2026-12-25 20:24:00.00";    // 15333.85: 3.6 days on
constexpr const char* halfDayOn = "2026-12-26 08:24:00.00";    // 15334.35
constexpr const char* threeDaysOn = "2026-12-28 20:24:00.00";  // 15336.85

DetachedOutcome runAt(const char* clock, const std::vector<std::string>& arguments,
                      const fs::path& directory) {
    return runDetached(CHRONOFIX_TESTBUILD, arguments, directory,
                       {{"CHRONOFIX_TEST_CLOCK", clock}});
}

// Quarter days: 2400.25 is 9601 quarters.
GameFixture gameTwo(int shiftQuarters = 0) {
    GameFixture g;
    g.gameDaynum = daynumText(9601 + shiftQuarters);
    g.playerDaynums.fill(daynumText(shiftQuarters));
    g.playerDaynums[1] = daynumText(9598 + shiftQuarters);
    return g;
}

GameFixture gameFive(int shiftQuarters = 0) {
    GameFixture g;
    g.gameDaynum = daynumText(9206 + shiftQuarters);
    g.playerDaynums.fill(daynumText(shiftQuarters));
    g.playerDaynums[2] = daynumText(9603 + shiftQuarters);
    return g;
}

class CatchUp : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(dir_ / "VNT02.DAT", gameTwo().text());
        writeFile(dir_ / "VNT05.DAT", gameFive().text());
        writeFile(dir_ / "VNT02.REC", "record");
        writeFile(dir_ / "VNT09.REC", "record");
    }

    std::map<std::string, std::string> snapshot() const { return directorySnapshot(dir_); }

    void expectShiftedBy(int quarters) const {
        EXPECT_EQ(readFile(dir_ / "VNT02.DAT"), gameTwo(quarters).text());
        EXPECT_EQ(readFile(dir_ / "VNT05.DAT"), gameFive(quarters).text());
    }

    ScratchDirectory scratch_{"chronofix-catchup"};
    fs::path dir_ = scratch_.path();
};

TEST_F(CatchUp, AddsTheWholeDaysSinceTheMarkAndNoMoreTheSecondTime) {
    DetachedOutcome mark = runAt(markTime, {"--mark"}, dir_);
    ASSERT_EQ(mark.code, 0) << mark.err;
    EXPECT_EQ(mark.out, "");  // a timer's run says nothing when all is well
    EXPECT_EQ(readFile(dir_ / ".chronofix-mark"), "15330.250000\n");

    DetachedOutcome first = runAt(outageEnd, {"--add", "downtime", "--yes"}, dir_);
    ASSERT_EQ(first.code, 0) << first.err;
    EXPECT_THAT(first.out, HasSubstr("How many days shall I add to every game? 3.0000\n"));
    expectShiftedBy(12);
    EXPECT_FALSE(fs::exists(dir_ / "VNT02.REC"));
    EXPECT_EQ(readFile(dir_ / ".chronofix-mark"), "15333.850000\n");  // the shift marked

    // The same boot again, and half a day later: no whole day since the
    // mark, so nothing at all changes, record files included.
    writeFile(dir_ / "VNT03.REC", "record");
    const auto before = snapshot();
    for (const char* clock : {outageEnd, halfDayOn}) {
        SCOPED_TRACE(clock);
        DetachedOutcome again = runAt(clock, {"--add", "downtime", "--yes"}, dir_);
        EXPECT_EQ(again.code, 0) << again.err;
        EXPECT_THAT(again.out, HasSubstr("less than a whole day since its mark (daynum "
                                         "15333.8500, 2026-12-25 20:24); nothing was changed"));
        EXPECT_EQ(snapshot(), before);
    }
}

TEST_F(CatchUp, AManualShiftAfterAStaleMarkLeavesNothingToCatchUp) {
    ASSERT_EQ(runAt(markTime, {"--mark"}, dir_).code, 0);
    DetachedOutcome manual = runAt(outageEnd, {"--add", "2", "--yes"}, dir_);
    ASSERT_EQ(manual.code, 0) << manual.err;
    expectShiftedBy(8);
    DetachedOutcome catchUp = runAt(outageEnd, {"--add", "downtime", "--yes"}, dir_);
    EXPECT_EQ(catchUp.code, 0) << catchUp.err;
    expectShiftedBy(8);
}

// A catch-up cut short among its renames (a power cut at boot) is finished
// by the next run, and that shift is not added a second time from the old
// mark.
TEST_F(CatchUp, ACatchUpFinishedByTheNextRunIsNotAddedAgainAndTheOutageAfterItIs) {
    ASSERT_EQ(runAt(markTime, {"--mark"}, dir_).code, 0);
    // The games are renamed first, then the mark: its rename fails, after
    // the commit point.
    DetachedOutcome cut = runDetached(
        CHRONOFIX_TESTBUILD, {"--add", "downtime", "--yes"}, dir_,
        {{"CHRONOFIX_TEST_CLOCK", outageEnd}, {"CHRONOFIX_TEST_FAULTS", "rename:3:EIO"}});
    ASSERT_EQ(cut.code, 162) << cut.err;
    ASSERT_TRUE(fs::exists(dir_ / ".chronofix-commit"));
    // While the update waits, a mark would lose the outage before it.
    DetachedOutcome mark = runAt(outageEnd, {"--mark"}, dir_);
    EXPECT_EQ(mark.code, 74);
    EXPECT_THAT(mark.err, HasSubstr("the mark waits for it"));
    DetachedOutcome next = runAt(outageEnd, {"--add", "downtime", "--yes"}, dir_);
    EXPECT_EQ(next.code, 0) << next.err;
    EXPECT_THAT(next.err, HasSubstr("finished the update of 2 games"));
    EXPECT_THAT(next.out, HasSubstr("nothing more was changed"));
    expectShiftedBy(12);
    // The board down again for three days after the cut: those are added.
    DetachedOutcome later = runAt(threeDaysOn, {"--add", "downtime", "--yes"}, dir_);
    EXPECT_EQ(later.code, 0) << later.err;
    expectShiftedBy(24);
}

// A shift that ends before its first rename changed nothing: the mark is as
// it was, and the outage is still caught up in full.
TEST_F(CatchUp, AShiftThatChangedNothingLeavesTheMarkAsItWas) {
    ASSERT_EQ(runAt(markTime, {"--mark"}, dir_).code, 0);
    const std::string mark = readFile(dir_ / ".chronofix-mark");
    DetachedOutcome refused = runDetached(
        CHRONOFIX_TESTBUILD, {"--add", "downtime", "--yes"}, dir_,
        {{"CHRONOFIX_TEST_CLOCK", outageEnd}, {"CHRONOFIX_TEST_FAULTS", "rename:1:EIO"}});
    ASSERT_EQ(refused.code, 162) << refused.err;
    EXPECT_FALSE(fs::exists(dir_ / ".chronofix-commit"));
    EXPECT_EQ(readFile(dir_ / ".chronofix-mark"), mark);
    expectShiftedBy(0);
    EXPECT_EQ(runAt(outageEnd, {"--add", "downtime", "--yes"}, dir_).code, 0);
    expectShiftedBy(12);
}

// The report shows the mark and what a catch-up would add, and changes
// nothing.
TEST_F(CatchUp, TheReportShowsTheMarkAndTheDowntimeItMeasures) {
    ASSERT_EQ(runAt(markTime, {"--mark"}, dir_).code, 0);
    const auto before = snapshot();
    DetachedOutcome report = runAt(outageEnd, {"--report", "--add", "downtime"}, dir_);
    EXPECT_EQ(report.code, 0) << report.err;
    EXPECT_THAT(report.out, HasSubstr("Mark                      15330.2500 2026-12-22 06:00\n"
                                      "Downtime since the mark       3.6000 whole days a "
                                      "catch-up adds: 3\n"
                                      "Days a shift would add        3.0000\n"));
    EXPECT_EQ(snapshot(), before);
}

// A mark ahead of the clock (no hardware clock, the boot before time sync)
// means the clock is wrong: a catch-up refuses, and so does a mark, which
// would move the mark back and lose the outage it measures. Both fail, so
// that the timer shows it.
TEST_F(CatchUp, AMarkAheadOfTheClockRefusesTheCatchUpAndTheMark) {
    ASSERT_EQ(runAt(outageEnd, {"--mark"}, dir_).code, 0);
    const auto before = snapshot();
    for (const char* run : {"--add", "--mark"}) {
        SCOPED_TRACE(run);
        const std::vector<std::string> arguments =
            std::string(run) == "--mark" ? std::vector<std::string>{"--mark"}
                                         : std::vector<std::string>{"--add", "downtime", "--yes"};
        DetachedOutcome o = runAt(markTime, arguments, dir_);
        EXPECT_EQ(o.code, 71) << o.err;
        EXPECT_EQ(o.err,
                  "chronofix: the mark '.chronofix-mark' (daynum 15333.8500, 2026-12-25 20:24) is "
                  "ahead of the clock (daynum 15330.2500, 2026-12-22 06:00): the clock is not set "
                  "or was set back; set it (or wait for time sync) and run again; nothing was "
                  "changed\n");
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(snapshot(), before);
    }
}

// Whatever stops a catch-up stops it before the first record file goes.
TEST_F(CatchUp, ACatchUpThatCannotMeasureRefusesWithNothingChanged) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> plant;
        int code;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"no mark", [](const fs::path&) {}, 69, "no mark of the board's last time up in '"},
        {"a link",
         [](const fs::path& d) {
             writeFile(d.parent_path() / "elsewhere", "15000.000000\n");
             fs::create_symlink(d.parent_path() / "elsewhere", d / ".chronofix-mark");
         },
         77, "the mark '.chronofix-mark' is a symbolic link; remove it"},
        {"a FIFO",
         [](const fs::path& d) { ASSERT_EQ(::mkfifo((d / ".chronofix-mark").c_str(), 0644), 0); },
         77, "the mark '.chronofix-mark' is not a regular file"},
        {"a directory", [](const fs::path& d) { fs::create_directory(d / ".chronofix-mark"); }, 77,
         "the mark '.chronofix-mark' is not a regular file"},
        {"oversized",
         [](const fs::path& d) { writeFile(d / ".chronofix-mark", std::string(70, '1') + ".5\n"); },
         77, "the mark '.chronofix-mark' is larger than a mark can be"},
        {"no daynum", [](const fs::path& d) { writeFile(d / ".chronofix-mark", "soon\n"); }, 77,
         "the mark '.chronofix-mark' does not hold a daynum"},
        {"no game",
         [](const fs::path& d) {
             fs::remove(d / "VNT02.DAT");
             fs::remove(d / "VNT05.DAT");
             writeFile(d / ".chronofix-mark", "15330.250000\n");
         },
         66, "no game files in '"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch{"chronofix-refusal"};
        dir_ = scratch.path() / "games";
        fs::create_directory(dir_);
        SetUp();
        c.plant(dir_);
        const auto before = snapshot();
        DetachedOutcome o = runAt(outageEnd, {"--add", "downtime", "--yes"}, dir_);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_THAT(o.err, HasSubstr(c.says));
        EXPECT_THAT(o.err, HasSubstr("; nothing was changed\n"));
        EXPECT_EQ(std::count(o.err.begin(), o.err.end(), '\n'), 1) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(snapshot(), before);
    }
}

// In a sticky directory of root's games, the door's account may write a
// mark of its own; a root catch-up must not shift root's games by it.
TEST_F(CatchUp, AMarkPlantedByAnotherUserShiftsNothing) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root, to plant the mark as another user";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
    DetachedOutcome planted =
        runDetached("/usr/bin/setpriv",
                    {"--reuid=65534", "--regid=65534", "--clear-groups", "/bin/sh", "-c",
                     "printf '15300.000000\\n' > .chronofix-mark"},
                    dir_);
    ASSERT_EQ(planted.code, 0) << planted.err;
    const auto before = snapshot();
    DetachedOutcome o = runAt(outageEnd, {"--add", "downtime", "--yes"}, dir_);
    EXPECT_EQ(o.code, 77) << o.err;
    EXPECT_THAT(o.err, HasSubstr("who is neither this run's user nor the owner of the games"));
    EXPECT_EQ(snapshot(), before);
}

// The outage began no earlier than the latest event: games played after a
// mark that was kept stale are not moved past the clock, and a latest event
// already past the clock (a generous shift) adds nothing.
TEST_F(CatchUp, MeasuresFromTheLatestEventWhenItIsLaterThanTheMark) {
    ASSERT_EQ(runAt(markTime, {"--mark"}, dir_).code, 0);
    GameFixture played = gameTwo();
    played.gameDaynum = daynumText(61328);  // 15332.0, after the mark
    writeFile(dir_ / "VNT02.DAT", played.text());
    DetachedOutcome o = runAt(outageEnd, {"--add", "downtime", "--yes"}, dir_);
    ASSERT_EQ(o.code, 0) << o.err;
    EXPECT_THAT(o.out, HasSubstr("How many days shall I add to every game? 1.0000\n"));
    GameFixture shifted = gameTwo(4);
    shifted.gameDaynum = daynumText(61332);
    EXPECT_EQ(readFile(dir_ / "VNT02.DAT"), shifted.text());
    EXPECT_EQ(readFile(dir_ / "VNT05.DAT"), gameFive(4).text());

    ASSERT_EQ(runAt(markTime, {"--mark"}, dir_).code, 71);  // never moved back
    GameFixture ahead = gameTwo();
    ahead.gameDaynum = daynumText(61348);  // 15337.0, past the clock
    writeFile(dir_ / "VNT02.DAT", ahead.text());
    const std::string five = readFile(dir_ / "VNT05.DAT");
    DetachedOutcome none = runAt(threeDaysOn, {"--add", "downtime", "--yes"}, dir_);
    EXPECT_EQ(none.code, 0) << none.err;
    EXPECT_THAT(none.out, HasSubstr("How many days shall I add to every game? none: the board was "
                                    "down less than a whole day since the later of its mark and "
                                    "the last event\n"));
    EXPECT_EQ(readFile(dir_ / "VNT02.DAT"), ahead.text());
    EXPECT_EQ(readFile(dir_ / "VNT05.DAT"), five);
}

// A shift moves the mark in the same commit as the games: a mark it could
// not replace refuses the run before anything changes, named, rather than
// leaving an old mark that the next catch-up would add again.
TEST_F(CatchUp, AMarkTheShiftCouldNotReplaceRefusesBeforeAnythingChanges) {
    fs::create_directory(dir_ / ".chronofix-mark");
    auto before = snapshot();
    DetachedOutcome o = runAt(outageEnd, {"--add", "2", "--yes"}, dir_);
    EXPECT_EQ(o.code, 77) << o.err;
    EXPECT_EQ(o.err,
              "chronofix: the mark '.chronofix-mark' is not a regular file, and a shift moves it "
              "with the games; nothing was changed\n");
    EXPECT_EQ(snapshot(), before);
    fs::remove(dir_ / ".chronofix-mark");

    if (::geteuid() != 0) GTEST_SKIP() << "needs root, for a mark of root's in a sticky directory";
    if (!fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to run as another user";
    // The games the door's account's own, the mark root's, the directory
    // sticky: only root may replace the mark.
    ASSERT_EQ(runAt(markTime, {"--mark"}, dir_).code, 0);
    ASSERT_EQ(::chown((dir_ / ".chronofix-mark").c_str(), 0, 0), 0);
    for (const char* name : {"VNT02.DAT", "VNT05.DAT", "VNT02.REC", "VNT09.REC", ".chronofix-lock"})
        ASSERT_EQ(::chown((dir_ / name).c_str(), 65534, 65534), 0) << name;
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
    before = snapshot();
    DetachedOutcome door = runDetached("/usr/bin/setpriv",
                                       {"--reuid=65534", "--regid=65534", "--clear-groups",
                                        CHRONOFIX_TESTBUILD, "--add", "2", "--yes"},
                                       dir_, {{"CHRONOFIX_TEST_CLOCK", outageEnd}});
    EXPECT_EQ(door.code, 77) << door.err;
    EXPECT_EQ(door.err,
              "chronofix: the mark '.chronofix-mark' belongs to root in a directory where only a "
              "file's owner may replace it: run as root, and a shift moves it with the games; "
              "nothing was changed\n");
    EXPECT_EQ(snapshot(), before);
}

// The mark takes the directory's lock like any run, and never waits for it.
TEST_F(CatchUp, TheMarkEndsWith75WhileARunIsAtWork) {
    DetachedOutcome slow;
    std::thread shift([&] {
        slow = runDetached(CHRONOFIX_TESTBUILD, {"--add", "3", "--yes"}, dir_,
                           {{"CHRONOFIX_TEST_CLOCK", markTime},
                            {"CHRONOFIX_TEST_FAULTS", "openRead:*:delay400:VNT0"}});
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    DetachedOutcome mark = runAt(markTime, {"--mark"}, dir_);
    shift.join();
    EXPECT_EQ(slow.code, 0) << slow.err;
    EXPECT_EQ(mark.code, 75) << mark.err;
    EXPECT_THAT(mark.err, HasSubstr("another run of Chronofix is at work"));
    EXPECT_FALSE(fs::exists(dir_ / ".chronofix-mark"));
}

TEST_F(CatchUp, TheMarkRefusesADirectoryWithNoGame) {
    fs::remove(dir_ / "VNT02.DAT");
    fs::remove(dir_ / "VNT05.DAT");
    DetachedOutcome o = runAt(markTime, {"--mark"}, dir_);
    EXPECT_EQ(o.code, 66);
    EXPECT_THAT(o.err, HasSubstr("no game files in '"));
    EXPECT_FALSE(fs::exists(dir_ / ".chronofix-mark"));
}

}  // namespace
}  // namespace chronofix::testing
