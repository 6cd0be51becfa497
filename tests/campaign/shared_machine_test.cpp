// The utility on a shared machine: signals it does not expect, a file size
// limit, a descriptor limit, a device under a game name, a second run in the
// same directory, one file under two game names and read-only files for
// root. Every case makes the campaign's checks: each game whole, no stray
// file, the terminal given back, the exit code and message.
#include <sys/stat.h>

#include <cstring>

#include "tests/campaign/campaign_run.h"

namespace chronofix::campaign {
namespace {

using harness::PtySession;

constexpr const char* slowBlocks = "write:*:delay3:.chronofix";

class SharedMachine : public CampaignCase {
  protected:
    // The test build started by the shell after `ulimit` with these options,
    // so the limit is the run's own; descriptors 3 to 9 that the test's own
    // process may have passed on are closed, so the run starts with 0, 1 and
    // 2 only, as from a login shell.
    harness::PtyOptions limited(const std::string& limit, const std::string& faults = "") const {
        harness::PtyOptions o = options(faults);
        o.argv = {"/bin/sh", "-c",
                  "exec 3>&- 4>&- 5>&- 6>&- 7>&- 8>&- 9>&- && ulimit " + limit + " && exec \"$0\"",
                  CHRONOFIX_TESTBUILD};
        return o;
    }
};

TEST_F(SharedMachine, SignalsThatEndAProcessEndTheRunCleanly) {
    for (int signal :
         {SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU, SIGIO, SIGPWR, SIGVTALRM, SIGRTMIN + 3}) {
        SCOPED_TRACE(strsignal(signal));
        freshDirectory();
        PtySession s(options(slowBlocks));
        ASSERT_TRUE(answerEverything(s));
        // Inside the update pass, while a temporary file is there.
        pumpUntil(
            s, [&] { return gameBeingWritten() >= 2; }, 3s);
        ::kill(s.pid(), signal);
        Expect expect;
        expect.code = 255;
        expect.recordsRemovedBelow = 256;
        finish(s, expect);
    }
}

// SIGXFSZ is ignored: a write past the limit fails as a full disk.
TEST_F(SharedMachine, AFileSizeLimitEndsTheRunAsAFullDisk) {
    freshDirectory();
    // 512 bytes: every game is longer.
    PtySession s(limited("-f 1"));
    ASSERT_TRUE(answerEverything(s));
    Expect expect;
    expect.code = 101;
    expect.shiftedGames = 0;
    expect.recordsRemovedBelow = 256;
    finish(s, expect);
}

// With 16 handles the temporary files cannot all stay open until the
// barrier; the run shifts every game all the same.
TEST_F(SharedMachine, AFewHandlesAreEnoughToShiftEveryGame) {
#ifdef CHRONOFIX_SANITIZED
    GTEST_SKIP() << "the sanitizers' run-time needs file handles of its own";
#endif
    freshDirectory();
    PtySession s(limited("-n 16"));
    ASSERT_TRUE(answerEverything(s));
    Expect expect;
    expect.shiftedGames = static_cast<int>(games_.size());
    expect.recordsRemovedBelow = 256;
    finish(s, expect);
}

// Games that are links into one other directory: the scan keeps no handle
// of that directory for each of them, so a few handles still shift them all.
TEST_F(SharedMachine, GamesLinkedIntoAnotherDirectoryNeedNoHandleEach) {
#ifdef CHRONOFIX_SANITIZED
    GTEST_SKIP() << "the sanitizers' run-time needs file handles of its own";
#endif
    freshDirectory();
    const fs::path elsewhere = dir_.string() + "-elsewhere";
    fs::remove_all(elsewhere);
    fs::create_directory(elsewhere);
    for (const CampaignGame& g : games_) {
        fs::rename(dir_ / dataName(g.number), elsewhere / dataName(g.number));
        fs::create_symlink(elsewhere / dataName(g.number), dir_ / dataName(g.number));
    }
    PtySession s(limited("-n 24"));
    ASSERT_TRUE(answerEverything(s));
    Expect expect;
    expect.shiftedGames = static_cast<int>(games_.size());
    expect.recordsRemovedBelow = 256;
    finish(s, expect);
    for (const CampaignGame& g : games_)
        EXPECT_TRUE(fs::is_symlink(dir_ / dataName(g.number))) << g.number;
    fs::remove_all(elsewhere);
}

// The run holds 0, 1, 2, the directory's lock and the terminal; with no
// descriptor left for a file, the first open (a record file's) fails as too
// many open files, never as "no game here".
TEST_F(SharedMachine, TooManyOpenFilesIsAFailureNotAMissingGame) {
#ifdef CHRONOFIX_SANITIZED
    GTEST_SKIP() << "the sanitizers' run-time needs file handles of its own";
#endif
    freshDirectory();
    PtySession s(limited("-n 5"));
    Expect expect;
    expect.code = 4;
    expect.shiftedGames = 0;
    // The first record file goes without a handle of its own; the first game
    // needs one, and its open stops the run.
    expect.recordsRemovedBelow = 2;
    finish(s, expect);
    EXPECT_THAT(s.screenText(), ::testing::Not(::testing::HasSubstr("UNABLE TO LOCATE")));

    // With one handle fewer the terminal itself cannot be opened: still 4,
    // with a note of why, and nothing touched.
    freshDirectory();
    PtySession fewer(limited("-n 4"));
    harness::PtyExit e = fewer.waitForExit();
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.code, 4);
    EXPECT_THAT(fewer.screenText(), ::testing::HasSubstr("Too many open files"));
    expect.recordsRemovedBelow = 0;
    checkNames(expect);
    checkGames(expect);
    checkRecords(expect);
}

TEST_F(SharedMachine, ADeviceUnderAGameNameDoesNotHoldTheRun) {
    for (const char* device : {"/dev/zero", "/dev/tty", "/dev/urandom"}) {
        SCOPED_TRACE(device);
        freshDirectory();
        fs::remove(dir_ / dataName(64));
        fs::create_symlink(device, dir_ / dataName(64));
        PtySession s(options(""));
        ASSERT_TRUE(answerEverything(s));
        Expect expect;
        expect.shiftedGames = static_cast<int>(games_.size()) - 1;
        expect.recordsRemovedBelow = 256;
        expect.notGames = {dataName(64)};
        expect.extraNames = {dataName(64)};
        finish(s, expect);
        EXPECT_EQ(fs::read_symlink(dir_ / dataName(64)), device);
    }
}

TEST_F(SharedMachine, ASecondRunBesideAWaitingOneIsRefused) {
    freshDirectory();
    PtySession first(options(""));
    ASSERT_TRUE(first.waitForText("Would you like to add"));
    // The first run has deleted the record files; the second must touch nothing.
    writeBytes(dir_ / recordName(1), "record 1");
    harness::PtyOptions o = options("");
    o.standardOutput = dir_.string() + ".second";
    PtySession second(o);
    harness::PtyExit e = second.waitForExit();
    ASSERT_TRUE(e.ended);
    EXPECT_EQ(e.code, 75);
    EXPECT_THAT(second.screenText(),
                ::testing::HasSubstr("another run of Chronofix is at work in '"));
    EXPECT_EQ(readBytes(dir_ / recordName(1)), "record 1");
    EXPECT_EQ(readBytes(o.standardOutput), "");
    fs::remove(o.standardOutput);
    fs::remove(dir_ / recordName(1));
    // The first goes on as if alone.
    first.send("y");
    ASSERT_TRUE(first.waitForText("How many days shall I add to every game?"));
    first.send(std::string(shiftTyped) + "\r");
    ASSERT_TRUE(first.waitForText(shiftConfirmation));
    first.send("y");
    Expect expect;
    expect.shiftedGames = static_cast<int>(games_.size());
    expect.recordsRemovedBelow = 256;
    finish(first, expect);
}

TEST_F(SharedMachine, OneFileUnderTwoGameNamesIsNeverShiftedTwice) {
    for (bool hard : {false, true}) {
        SCOPED_TRACE(hard ? "a hard link" : "a symbolic link");
        freshDirectory();
        if (hard) {
            fs::create_hard_link(dir_ / dataName(1), dir_ / "VNT05.DAT");
        } else {
            fs::create_symlink(dataName(1), dir_ / "VNT05.DAT");
        }
        PtySession s(options(""));
        Expect expect;
        expect.code = 5;
        expect.shiftedGames = 0;
        expect.recordsRemovedBelow = 0;
        expect.extraNames = {"VNT05.DAT"};
        finish(s, expect);
        EXPECT_THAT(s.screenText(),
                    ::testing::HasSubstr("'VNT01.DAT' and 'VNT05.DAT' are one file"));
        EXPECT_EQ(readBytes(dir_ / "VNT05.DAT"), game(0).text());
    }
}

// Root's own access check always passes; the mode still says read-only.
// A read-only game or record file refuses the run at the start: no record
// file is gone, no question asked, and the line names the file.
TEST_F(SharedMachine, ReadOnlyFilesGiveFiveToRootToo) {
    const std::pair<std::string, const char*> cases[] = {
        {dataName(77), "cannot be written"},
        {recordName(50), "cannot be deleted"},
    };
    for (const auto& [name, what] : cases) {
        SCOPED_TRACE(name + " chmod 444");
        freshDirectory();
        ASSERT_EQ(::chmod((dir_ / name).c_str(), 0444), 0);
        PtySession s(options(""));
        Expect expect;
        expect.code = 5;
        expect.shiftedGames = 0;
        expect.recordsRemovedBelow = 1;
        finish(s, expect);
        EXPECT_THAT(s.output(), ::testing::HasSubstr("'" + name + "': " + what +
                                                     ": permission denied; nothing was changed"));
        EXPECT_THAT(s.screenText(), ::testing::Not(::testing::HasSubstr("Would you like")));
    }
}

}  // namespace
}  // namespace chronofix::campaign
