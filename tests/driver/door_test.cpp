// The board as it really runs: a door in play holds a game file open, and a
// run must refuse before it deletes anything; a run that shifts nothing after
// it removed record files says so; the report and its preview end with the
// codes the run would end with. Each run is the test build without a
// terminal (or, for the dialogue, in a pseudo-terminal), the clock fixed at
// 22 December 2026, 06:00 (daynum 15330.25).
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/driver/game_fixture.h"
#include "tests/driver/pty_run.h"
#include "tests/support/child_outcome.h"
#include "tests/support/detached_run.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/file_holder.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

constexpr const char* clock = "2026-12-22 06:00:00.00";
constexpr uid_t nobody = 65534;

DetachedOutcome runIn(const fs::path& directory, const std::vector<std::string>& arguments,
                      std::vector<std::pair<std::string, std::string>> environment = {}) {
    environment.emplace_back("CHRONOFIX_TEST_CLOCK", clock);
    return runDetached(CHRONOFIX_TESTBUILD, arguments, directory, environment);
}

// Quarter days: 2400.25 is 9601 quarters. After a shift, every daynum is
// moved, those of the empty player slots too.
GameFixture gameAt(int quarters, int shift = 0) {
    GameFixture g;
    g.gameDaynum = daynumText(quarters + shift);
    g.playerDaynums.fill(daynumText(shift));
    g.playerDaynums[1] = daynumText(quarters - 3 + shift);
    return g;
}

// The preview's "Days a shift would add" text, its wrapped lines joined:
// each line after the first is indented to the label's width.
std::string daysToAdd(const std::string& report) {
    const std::string label = "Days a shift would add    ";
    const std::string indent(label.size(), ' ');
    std::size_t at = report.find(label);
    if (at == std::string::npos) return "";
    std::size_t end = report.find('\n', at);
    std::string text = report.substr(at + label.size(), end - at - label.size());
    while (report.compare(end + 1, indent.size(), indent) == 0) {
        at = end + 1 + indent.size();
        end = report.find('\n', at);
        text += " " + report.substr(at, end - at);
    }
    return text;
}

// Whether the file system of `directory` grants write leases at all.
bool leasesWork(const fs::path& directory) {
    const fs::path probe = directory.parent_path() / (directory.filename().string() + ".lease");
    writeFile(probe, "x");
    const int fd = ::open(probe.c_str(), O_RDONLY);
    const bool granted = fd >= 0 && ::fcntl(fd, F_SETLEASE, F_WRLCK) == 0;
    if (fd >= 0) ::close(fd);
    fs::remove(probe);
    return granted;
}

class Door : public ::testing::Test {
  protected:
    void SetUp() override {
        writeFile(dir_ / "VNT02.DAT", gameAt(9601).text());
        writeFile(dir_ / "VNT05.DAT", gameAt(9206).text());
        writeFile(dir_ / "VNT02.REC", "record");
        writeFile(dir_ / "VNT09.REC", "record");
    }

    std::map<std::string, std::string> snapshot() const { return directorySnapshot(dir_); }
    bool shiftedBy(int quarters) const {
        return readFile(dir_ / "VNT02.DAT") == gameAt(9601, quarters).text() &&
               readFile(dir_ / "VNT05.DAT") == gameAt(9206, quarters).text();
    }
    std::string directory() const { return "'" + fs::canonical(dir_).string() + "'"; }

    ScratchDirectory scratch_{"chronofix-door"};
    fs::path dir_ = scratch_.path();
};

const char* const inPlayTail =
    " open in another program (the door in play?); take the board down or wait until no game "
    "is in play, then run Chronofix again; nothing was changed\n";

// A game data file or a record file that the door holds open, for reading
// or for writing, refuses the run before any record file goes; once the door
// lets go, the same run shifts.
TEST_F(Door, AFileHeldOpenByAnotherProgramRefusesTheRunBeforeAnythingIsDeleted) {
    if (!leasesWork(dir_)) GTEST_SKIP() << "this file system grants no leases";
    struct Case {
        const char* file;
        int flags;
    };
    for (const Case& c :
         {Case{"VNT05.DAT", O_RDWR}, Case{"VNT05.DAT", O_RDONLY}, Case{"VNT09.REC", O_WRONLY}}) {
        SCOPED_TRACE(c.file);
        const auto before = snapshot();
        FileHolder door(dir_ / c.file, c.flags);
        ASSERT_TRUE(door.opened());
        const DetachedOutcome o = runIn(dir_, {"--add", "3", "--yes"});
        EXPECT_EQ(o.code, 79);
        EXPECT_EQ(o.err, std::string("chronofix: '") + c.file + "' is" + inPlayTail);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(snapshot(), before);
    }
    // Two held: the first is named, the others counted.
    FileHolder two(dir_ / "VNT02.DAT");
    FileHolder five(dir_ / "VNT05.DAT");
    const DetachedOutcome both = runIn(dir_, {"--add", "3", "--yes"});
    EXPECT_EQ(both.code, 79);
    EXPECT_EQ(both.err,
              std::string("chronofix: 'VNT02.DAT' and 1 other game file are") + inPlayTail);
    two.release();
    five.release();
    const DetachedOutcome free = runIn(dir_, {"--add", "3", "--yes"});
    EXPECT_EQ(free.code, 0) << free.err;
    EXPECT_TRUE(shiftedBy(12));
    EXPECT_FALSE(fs::exists(dir_ / "VNT02.REC"));
}

// The games' owner asks without root's CAP_LEASE: the kernel grants him
// the lease on his own files all the same.
TEST_F(Door, TheDoorsOwnAccountIsRefusedAsRootIs) {
    if (!leasesWork(dir_)) GTEST_SKIP() << "this file system grants no leases";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as the door's account";
    for (const auto& entry : fs::directory_iterator(dir_)) {
        ASSERT_EQ(::chown(entry.path().c_str(), nobody, nobody), 0);
    }
    ASSERT_EQ(::chown(dir_.c_str(), nobody, nobody), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    const auto before = snapshot();
    FileHolder door(dir_ / "VNT05.DAT");
    constexpr int unreachable = 101;
    const ChildOutcome asDoor = runInChild([&] {
        if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(100);
        // A tree under a home only its owner may enter (/root) keeps the
        // test build from any other user.
        if (::access(CHRONOFIX_TESTBUILD, X_OK) != 0) ::_exit(unreachable);
        ::_exit(runIn(dir_, {"--add", "3", "--yes"}).code);
    });
    if (asDoor.exitCode == unreachable)
        GTEST_SKIP() << "the test build cannot be run by another user from where it is built";
    EXPECT_EQ(asDoor.exitCode, 79);
    EXPECT_EQ(snapshot(), before);
}

// The report names what is open elsewhere and ends as ever; its preview
// ends with the run's code.
TEST_F(Door, TheReportNamesTheFilesOpenElsewhereAndItsPreviewRefuses) {
    if (!leasesWork(dir_)) GTEST_SKIP() << "this file system grants no leases";
    const auto before = snapshot();
    FileHolder door(dir_ / "VNT05.DAT");
    const DetachedOutcome report = runIn(dir_, {"--report"});
    EXPECT_EQ(report.code, 0) << report.err;
    EXPECT_THAT(report.out,
                EndsWith("\nOpen in another program, so a run refuses to start: 'VNT05.DAT'\n"));
    const DetachedOutcome preview = runIn(dir_, {"--report", "--add", "3"});
    EXPECT_EQ(preview.code, 79);
    const std::string refusal = std::string("'VNT05.DAT' is") + inPlayTail;
    EXPECT_EQ(daysToAdd(preview.out) + "\n", "none: a run refuses with exit code 79: " + refusal);
    EXPECT_EQ(preview.err, "chronofix: " + refusal);
    EXPECT_EQ(snapshot(), before);
}

// Where the system cannot tell (a file system without leases), the run says
// nothing and goes on; a refused lease is a refusal even with no holder seen.
TEST_F(Door, WhatTheLeaseAnswersDecides) {
    FileHolder door(dir_ / "VNT05.DAT");
    const auto before = snapshot();
    const DetachedOutcome refused = runIn(dir_, {"--add", "3", "--yes"},
                                          {{"CHRONOFIX_TEST_FAULTS", "lease:1:EAGAIN:VNT02.DAT"}});
    EXPECT_EQ(refused.code, 79);
    EXPECT_THAT(refused.err, StartsWith("chronofix: 'VNT02.DAT'"));
    EXPECT_EQ(snapshot(), before);
    const DetachedOutcome blind =
        runIn(dir_, {"--add", "3", "--yes"}, {{"CHRONOFIX_TEST_FAULTS", "lease:*:EINVAL"}});
    EXPECT_EQ(blind.code, 0) << blind.err;
    EXPECT_EQ(blind.err, "");
    EXPECT_TRUE(shiftedBy(12));
}

// A run that ends without shifting after it removed record files says so,
// last, on standard error; its standard output is what it always was.
TEST_F(Door, ARunThatShiftsNothingTellsTheRecordFilesItRemoved) {
    const std::string summary = "chronofix: " + directory();
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::vector<std::pair<std::string, std::string>> environment;
        int gameQuarters;  // of VNT05.DAT's game daynum
        int code;
        std::string errEnd;
    };
    const std::vector<Case> cases = {
        {"nothing to add: the games past the clock",
         {"--add", "elapsed", "--yes"},
         {},
         70000,
         0,
         "chronofix: 2 record files were removed, and no game was changed\n"},
        {"a damaged game",
         {"--add", "3", "--yes"},
         {},
         -1,
         106,
         "\nchronofix: 1 record file was removed, and no game was changed\n"},
        {"a flush that fails before the commit",
         {"--add", "3", "--yes"},
         {{"CHRONOFIX_TEST_FAULTS", "fdatasync:1:EIO"}},
         9206,
         160,
         "chronofix: 2 record files were removed before the update\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        if (c.gameQuarters < 0) {
            writeFile(dir_ / "VNT05.DAT", "1\r\nbroken\r\n");
        } else {
            writeFile(dir_ / "VNT05.DAT", gameAt(c.gameQuarters).text());
        }
        const DetachedOutcome o = runIn(dir_, c.arguments, c.environment);
        EXPECT_EQ(o.code, c.code) << o.err;
        EXPECT_THAT(o.err, EndsWith(c.errEnd));
        EXPECT_THAT(o.out, Not(HasSubstr("were removed")));
        EXPECT_FALSE(fs::exists(dir_ / "VNT02.REC"));
    }
    // The summary line on standard output, byte for byte as before.
    SetUp();
    writeFile(dir_ / "VNT05.DAT", gameAt(70000).text());
    const DetachedOutcome ahead = runIn(dir_, {"--add", "elapsed", "--yes", "--quiet"});
    EXPECT_EQ(ahead.out, summary +
                             ": no game shifted (the last event is not a whole day before now); 2 "
                             "record files removed\n");
    // No record file removed, or a game shifted: nothing more is said.
    const DetachedOutcome none = runIn(dir_, {"--add", "elapsed", "--yes", "--quiet"});
    EXPECT_EQ(none.err, "");
    SetUp();
    const DetachedOutcome shifted = runIn(dir_, {"--add", "3", "--yes", "--quiet"});
    EXPECT_EQ(shifted.code, 0);
    EXPECT_EQ(shifted.err, "");
    // No game with an event: the refusal's own line counts them, once.
    for (const char* name : {"VNT02.DAT", "VNT05.DAT"}) writeFile(dir_ / name, gameAt(0).text());
    writeFile(dir_ / "VNT02.REC", "record");
    const DetachedOutcome nothing = runIn(dir_, {"--add", "3", "--yes", "--quiet"});
    EXPECT_EQ(nothing.code, 66);
    EXPECT_EQ(nothing.err, "chronofix: " + directory() +
                               ": no game file with an event daynum (VNT01.DAT ... VNT255.DAT); "
                               "no game shifted; 1 record file removed\n");
}

// At the terminal: a no, a Ctrl-C and a signal each end the run with the
// record files gone, and the line says so after the terminal is given back.
TEST_F(Door, AtTheTerminalEveryEndWithoutAShiftTellsTheRecordFilesRemoved) {
    for (const char* ending : {"n", "Ctrl-C", "SIGTERM"}) {
        SCOPED_TRACE(ending);
        SetUp();
        harness::PtySession s(testBuildIn(dir_));
        ASSERT_TRUE(s.waitForText("Would you like to add"));
        if (std::string(ending) == "SIGTERM") {
            ::kill(s.pid(), SIGTERM);
        } else {
            s.send(std::string(ending) == "n" ? "n" : "\x03");
        }
        const harness::PtyExit e = s.waitForExit();
        EXPECT_EQ(e.code, std::string(ending) == "n" ? 0 : 255);
        EXPECT_THAT(s.screenText(),
                    HasSubstr("chronofix: 2 record files were removed, and no game was changed"));
    }
    // With no record file there, the dialogue ends as it always did.
    harness::PtySession s(testBuildIn(dir_));
    ASSERT_TRUE(s.waitForText("Would you like to add"));
    s.send("n");
    EXPECT_EQ(s.waitForExit().code, 0);
    EXPECT_THAT(s.screenText(), Not(HasSubstr("removed")));
}

// The report on a directory with no game (a mistyped -C, a share not
// mounted) names it and ends with 66, as a script's run there does.
TEST_F(Door, TheReportOfADirectoryWithoutAGameNamesItAndEndsWith66) {
    ScratchDirectory empty{"chronofix-door-empty"};
    const DetachedOutcome none = runIn(empty.path(), {"--report"});
    EXPECT_EQ(none.code, 66);
    EXPECT_EQ(none.err, "chronofix: no game files in '" + fs::canonical(empty.path()).string() +
                            "' (VNT01.DAT ... VNT255.DAT)\n");
    EXPECT_EQ(runIn(empty.path(), {"--add", "3", "--yes"}).code, 66);
    for (const char* name : {"VNT02.DAT", "VNT05.DAT"}) writeFile(dir_ / name, gameAt(0).text());
    const DetachedOutcome zero = runIn(dir_, {"--report"});
    EXPECT_EQ(zero.code, 66);
    EXPECT_EQ(zero.err, "chronofix: " + directory() +
                            ": no game file with an event daynum (VNT01.DAT ... VNT255.DAT)\n");
}

// A preview ends with the code the run with the same answers ends with, and
// says why it would add nothing; the run's refusal line is on standard error.
TEST_F(Door, APreviewEndsAsTheRunWouldEnd) {
    struct Case {
        const char* what;
        std::string add;
        std::function<void(const fs::path&)> plant;
        int code;
        std::string says;
    };
    const std::vector<Case> cases = {
        {"no mark", "downtime", [](const fs::path&) {}, 69, "a run refuses with exit code 69"},
        {"a mark that is a link", "downtime",
         [](const fs::path& d) { fs::create_symlink("/dev/null", d / ".chronofix-mark"); }, 77,
         "a run refuses with exit code 77"},
        {"a mark of less than a day", "downtime",
         [](const fs::path& d) { writeFile(d / ".chronofix-mark", "15330.000000\n"); }, 0,
         "none: no whole day of downtime since the mark"},
        {"a mark the shift could not replace", "3",
         [](const fs::path& d) { fs::create_directory(d / ".chronofix-mark"); }, 77,
         "a run refuses with exit code 77"},
        {"a read-only record file", "3",
         [](const fs::path& d) { ::chmod((d / "VNT09.REC").c_str(), 0444); }, 5,
         "a run refuses with exit code 5"},
        {"a daynum too large", "1E37",
         [](const fs::path& d) {
             GameFixture big = gameAt(9601);
             big.gameDaynum = " 1.70000000000000E+0038";
             writeFile(d / "VNT07.DAT", big.text());
         },
         205, "too large: the run stops with 205"},
        {"a game the run cannot read", "3",
         [](const fs::path& d) { writeFile(d / "VNT07.DAT", "x\r\n"); }, 106,
         "failure 106: not a valid number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& entry : fs::directory_iterator(dir_)) fs::remove_all(entry.path());
        SetUp();
        c.plant(dir_);
        const auto before = snapshot();
        const DetachedOutcome preview = runIn(dir_, {"--report", "--add", c.add});
        EXPECT_EQ(preview.code, c.code) << preview.err;
        EXPECT_THAT(preview.out, HasSubstr(c.says));
        EXPECT_EQ(snapshot(), before);
        const DetachedOutcome run = runIn(dir_, {"--add", c.add, "--yes"});
        EXPECT_EQ(run.code, c.code) << run.err;
        // A refusal's line is the run's own, word for word, on standard
        // error and in the preview's last lines.
        if (preview.out.find("a run refuses") != std::string::npos) {
            const std::string line = run.err.substr(0, run.err.find('\n'));
            EXPECT_EQ(preview.err, line + "\n");
            EXPECT_EQ(daysToAdd(preview.out), "none: a run refuses with exit code " +
                                                  std::to_string(c.code) + ": " +
                                                  line.substr(std::string("chronofix: ").size()));
        }
    }
}

// A game file whose CR LF line ends became LF is named as such; a damaged
// file with its own line ends is not.
TEST_F(Door, AGameWithLineFeedsAloneIsToldByItsLineEnds) {
    std::string text = gameAt(9206).text();
    std::string bare;
    for (char ch : text) {
        if (ch != '\r') bare += ch;
    }
    writeFile(dir_ / "VNT05.DAT", bare);
    const DetachedOutcome o = runIn(dir_, {"--add", "3", "--yes"});
    EXPECT_EQ(o.code, 201);
    EXPECT_THAT(o.err, HasSubstr("chronofix: 'VNT05.DAT': line 41: territory 1 owner: found the "
                                 "end of the file, expected a whole number from 1 to 6 (its lines "
                                 "end in LF alone, not in the CR LF that the game writes and "
                                 "reads)\n"));
    writeFile(dir_ / "VNT05.DAT", text.substr(0, text.find("\r\n") + 2));
    const DetachedOutcome cut = runIn(dir_, {"--add", "3", "--yes"});
    EXPECT_EQ(cut.code, 201);
    EXPECT_THAT(cut.err, HasSubstr("found the end of the file"));
    EXPECT_THAT(cut.err, Not(HasSubstr("LF")));
}

// A name shown in a message: its characters in a UTF-8 locale, its bytes
// escaped in any other; control characters escaped in both.
TEST_F(Door, ANameIsShownAsItsCharactersInAUtf8Locale) {
    const std::string pasted = "\xe2\x88\x92\xe2\x88\x92report";  // U+2212 twice
    const DetachedOutcome utf8 = runIn(dir_, {pasted}, {{"LC_ALL", "C.UTF-8"}});
    EXPECT_EQ(utf8.code, 2);
    EXPECT_THAT(utf8.err, StartsWith("chronofix: '" + pasted + "'"));
    const DetachedOutcome plain = runIn(dir_, {pasted}, {{"LC_ALL", "C"}});
    EXPECT_THAT(plain.err, StartsWith("chronofix: '\\xe2\\x88\\x92\\xe2\\x88\\x92report'"));
    const DetachedOutcome control = runIn(dir_,
                                          {"-C",
                                           "a\xc2\x9b"
                                           "2J\xe2\x80\xae"},
                                          {{"LC_ALL", "C.UTF-8"}});
    EXPECT_THAT(control.err,
                StartsWith("chronofix: cannot work in 'a\\xc2\\x9b2J\\xe2\\x80\\xae'"));
}

}  // namespace
}  // namespace chronofix::testing
