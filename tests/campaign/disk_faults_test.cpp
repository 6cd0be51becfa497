// Disk faults injected into the real run: a full disk and an I/O error at
// each step of a game's rewrite, I/O errors on the reads of the analysis pass,
// and files that the user may not write or delete. Each stop leaves the games
// before the failing one shifted, the failing one and those after it as they
// were, and no temporary file.
#include <linux/magic.h>
#include <sys/vfs.h>

#include "tests/campaign/campaign_run.h"

namespace chronofix::campaign {
namespace {

using harness::PtySession;

// The temporary file of a game's rewrite is named after the game file.
std::string temporaryOf(int number) {
    return dataName(number) + ".chronofix";
}

struct FaultCase {
    std::string what;
    std::string rule;  // for CHRONOFIX_TEST_FAULTS
    int game;          // the game that the fault stops at
    int code;
    int failedFor = game;  // the game whose new file failed (the barrier's may be another)
};

std::string rule(const std::string& call, int nth, const std::string& error,
                 const std::string& name) {
    return call + ":" + std::to_string(nth) + ":" + error + ":" + name;
}

class DiskFaults : public CampaignCase {
  protected:
    // A fault in the update pass: the run answers everything and stops at
    // `c.game`, having changed no game.
    void runUpdateFault(const FaultCase& c) {
        SCOPED_TRACE(c.what + " (" + c.rule + ")");
        freshDirectory();
        PtySession s(options(c.rule));
        ASSERT_TRUE(answerEverything(s));
        Expect expect;
        expect.code = c.code;
        expect.shiftedGames = 0;
        expect.recordsRemovedBelow = 256;
        finish(s, expect);
        EXPECT_THAT(s.screenText(),
                    ::testing::HasSubstr("Updating game #" + std::to_string(c.game)));
        EXPECT_THAT(s.screenText(), ::testing::Not(::testing::HasSubstr("Modifications done.")));
        // The line names the game whose file failed.
        EXPECT_THAT(s.output(),
                    ::testing::HasSubstr("chronofix: '" + dataName(c.failedFor) + "': "));
    }

    // A fault in the analysis pass: no question is asked, no game changes, and
    // the record files below `recordsKeptFrom` are gone (by default the failing
    // game's own too: it is removed before the game is read). Gives the
    // run's output.
    std::string runAnalysisFault(const FaultCase& c, std::optional<int> recordsKeptFrom = {}) {
        SCOPED_TRACE(c.what + " (" + c.rule + ")");
        freshDirectory();
        PtySession s(options(c.rule));
        Expect expect;
        expect.code = c.code;
        expect.shiftedGames = 0;
        expect.recordsRemovedBelow = recordsKeptFrom.value_or(c.game + 1);
        finish(s, expect);
        EXPECT_THAT(s.screenText(), ::testing::Not(::testing::HasSubstr("Would you like")));
        return s.output();
    }

    // A file the scan finds the run may not change: refused at the start, no
    // record file gone, the file named.
    void runStartFault(const FaultCase& c, const std::string& name, const char* what) {
        EXPECT_THAT(runAnalysisFault(c, 1),
                    ::testing::HasSubstr("'" + name + "': " + what + ": permission denied"))
            << c.what;
    }
};

TEST_F(DiskFaults, BlockWriteFailuresLeaveTheGameWhole) {
    games_ = campaignGames();
    auto blocks = [this](int number) { return blockCount(game(indexOf(number))); };
    ASSERT_EQ(game(indexOf(100)).text().size() % 128, 0u);  // its last block fills the buffer
    std::vector<FaultCase> cases;
    for (auto [error, code] : {std::pair{"ENOSPC", 101}, std::pair{"EIO", 160}}) {
        std::string e = error;
        cases.push_back({e + " at the first block", rule("write", 1, e, temporaryOf(1)), 1, code});
        cases.push_back({e + " at a middle block",
                         rule("write", (blocks(77) + 1) / 2, e, temporaryOf(77)), 77, code});
        cases.push_back({e + " at the last block, written at the close",
                         rule("write", blocks(255), e, temporaryOf(255)), 255, code});
        cases.push_back({e + " at the last block, written as the buffer fills",
                         rule("write", blocks(100), e, temporaryOf(100)), 100, code});
    }
    cases.push_back(
        {"a block written only in part", rule("write", 2, "short", temporaryOf(33)), 33, 101});
    for (const FaultCase& c : cases) runUpdateFault(c);
}

TEST_F(DiskFaults, FailuresAroundTheBlocksLeaveTheGameWhole) {
    games_ = campaignGames();
    const FaultCase cases[] = {
        {"no room for the temporary file", rule("create", 1, "ENOSPC", temporaryOf(64)), 64, 5},
        {"I/O error creating the temporary file", rule("create", 1, "EIO", temporaryOf(222)), 222,
         162},
        {"full disk at the barrier", rule("fsync", 1, "ENOSPC", temporaryOf(50)), 255, 101, 50},
        {"I/O error at the barrier", rule("fsync", 1, "EIO", temporaryOf(150)), 255, 160, 150},
        {"full disk as the barrier starts a writeback",
         rule("syncRange", 1, "ENOSPC", temporaryOf(222)), 255, 101, 222},
        // The temporary files are closed once flushed, after the last game.
        {"I/O error at the close", rule("close", 1, "EIO", temporaryOf(200)), 255, 160, 200},
    };
    // On a file system in memory no flush waits, and no writeback is started.
    struct statfs where {};
    const bool inMemory = ::statfs(dir_.parent_path().c_str(), &where) == 0 &&
                          (where.f_type == TMPFS_MAGIC || where.f_type == RAMFS_MAGIC);
    for (FaultCase c : cases) {
        if (inMemory && c.rule.starts_with("syncRange")) continue;
        // There the update holds no game across its rename: the game read is
        // closed as soon as its new file is written, and that close fails.
        if (inMemory && c.rule.starts_with("close")) c.game = c.failedFor;
        runUpdateFault(c);
    }
}

// A rename that fails once the commit record is on the disk and a game was
// renamed: the games renamed so far stay shifted, the record keeps the rest,
// and the next run finishes them before it asks anything, so every game is
// shifted. The first rename failing changes nothing: the record goes.
TEST_F(DiskFaults, AFailedRenameIsFinishedByTheNextRun) {
    games_ = campaignGames();
    const FaultCase cases[] = {
        {"full directory at a rename", rule("rename", 1, "ENOSPC", temporaryOf(9)), 9, 5},
        {"I/O error at the last rename", rule("rename", 1, "EIO", temporaryOf(254)), 254, 162},
        {"I/O error at the first rename", rule("rename", 1, "EIO", temporaryOf(1)), 1, 162},
    };
    for (const FaultCase& c : cases) {
        SCOPED_TRACE(c.what);
        freshDirectory();
        const bool partly = c.game > 1;
        {
            PtySession s(options(c.rule));
            ASSERT_TRUE(answerEverything(s));
            harness::PtyExit e = s.waitForExit();
            ASSERT_TRUE(e.ended);
            EXPECT_EQ(e.code, c.code);
            EXPECT_EQ(s.screenText().find("run Chronofix again") != std::string::npos, partly);
        }
        EXPECT_EQ(fs::exists(dir_ / ".chronofix-commit"), partly);
        const std::string next = runAgainAnsweringNo(partly ? static_cast<int>(games_.size()) : 0);
        EXPECT_EQ(next.find("finished the update of 20 games") != std::string::npos, partly)
            << next;
    }
}

TEST_F(DiskFaults, ReadFailuresInTheAnalysisPassChangeNothing) {
    games_ = campaignGames();
    auto blocks = [this](int number) { return blockCount(game(indexOf(number))); };
    const FaultCase cases[] = {
        {"first block of the first game", rule("read", 1, "EIO", dataName(1)), 1, 161},
        {"a middle block", rule("read", (blocks(99) + 1) / 2, "EIO", dataName(99)), 99, 161},
        {"last block of the last game", rule("read", blocks(255), "EIO", dataName(255)), 255, 161},
    };
    for (const FaultCase& c : cases) runAnalysisFault(c);
}

TEST_F(DiskFaults, ReadFailureInTheUpdatePassStopsAtThatGame) {
    games_ = campaignGames();
    // The analysis pass reads each block once; the next read is the update pass's first.
    int firstOfUpdate = blockCount(game(indexOf(128))) + 1;
    runUpdateFault(
        {"first block read again", rule("read", firstOfUpdate, "EIO", dataName(128)), 128, 161});
}

TEST_F(DiskFaults, FileTheUserMayNotWriteOrDeleteStopsTheRun) {
    games_ = campaignGames();
    // As root every file is writable, so the refusal comes through the seam.
    // The scan asks once whether each file may be read and written; refused,
    // it asks again for reading alone, which is granted.
    runStartFault(
        {"game file that may not be written", rule("access", 1, "EACCES", dataName(77)), 77, 5},
        dataName(77), "cannot be written");
    runStartFault(
        {"record file that may not be deleted", rule("access", 1, "EACCES", recordName(50)), 50, 5},
        recordName(50), "cannot be deleted");
    // The update flushes the directory through a handle opened for reading.
    runStartFault(
        {"game directory that may not be read", rule("listDirectory", 1, "EACCES", "."), 1, 5},
        dir_.string(), "cannot be read");
    runAnalysisFault({"record file whose delete is refused",
                      rule("unlink", 1, "EPERM", recordName(150)), 150, 5},
                     150);
}

}  // namespace
}  // namespace chronofix::campaign
