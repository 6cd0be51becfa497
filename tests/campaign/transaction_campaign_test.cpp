// The update pass as one transaction, run for real over 150 games: SIGKILL at
// moments of the writes, the barrier, the renames and after the run said it
// was done, then one more run answered No, leaves every game old or every
// game new and no file of ours behind; SIGTERM, SIGHUP and Ctrl-C leave every
// game as it was, or every game shifted once the renames have begun. And what
// a killed run leaves for the next one: a commit record before its renames, a
// stale temporary file, a record that lists a temporary file not whole.
#include <map>

#include "tests/campaign/campaign_run.h"

namespace chronofix::campaign {
namespace {

using harness::PtySession;

constexpr int manyGames = 150;
constexpr const char* commitRecord = ".chronofix-commit";

// Held-back calls that stretch one stage of the update pass, so that a
// signal lands inside it.
constexpr const char* slowWrites = "create:*:delay2:.chronofix;fsync:*:delay1:.chronofix";
constexpr const char* slowBarrier = "fsync:*:delay2:.chronofix";
constexpr const char* slowRenames = "rename:*:delay2:.chronofix";
// The first rename held back long enough for a kill between the record and
// the renames.
constexpr const char* heldFirstRename = "rename:1:delay600:.chronofix";

using Snapshot = std::map<std::string, std::string>;

enum class Stage { writes, barrier, renames, done };

struct Moment {
    std::string what;
    Stage stage;
    int mark;  // writes: the game index reached; barrier: ms after the last
               // game is shown; renames: the games renamed
};

const std::vector<Moment> moments = {
    {"as the first game is written", Stage::writes, 0},
    {"half way through the writes", Stage::writes, manyGames / 2},
    {"as the last game is written", Stage::writes, manyGames - 1},
    {"early in the barrier", Stage::barrier, 20},
    {"late in the barrier", Stage::barrier, 200},
    {"after the first rename", Stage::renames, 1},
    {"half way through the renames", Stage::renames, manyGames / 2},
    {"before the last rename", Stage::renames, manyGames - 1},
    {"after \"Modifications done.\"", Stage::done, 0},
};

class Transaction : public CampaignCase {
  protected:
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(saved(), ignored);
        CampaignCase::TearDown();
    }

    // 150 games numbered 1 to 150, each with its record file.
    void manyGamesDirectory() {
        removeAll();
        fs::create_directory(dir_);
        games_.clear();
        records_.clear();
        for (int n = 1; n <= manyGames; ++n) {
            games_.push_back(makeGame(n));
            records_.push_back(n);
            writeBytes(dir_ / dataName(n), games_.back().text());
            writeBytes(dir_ / recordName(n), "record " + std::to_string(n));
        }
        markTheDirectory();
    }

    fs::path saved() const { return dir_.string() + ".saved"; }

    Snapshot snapshot() const {
        Snapshot files;
        for (const auto& e : fs::directory_iterator(dir_))
            if (e.path().filename() != ".chronofix-lock")
                files[e.path().filename()] = readBytes(e.path());
        return files;
    }

    int temporaryCount() const {
        int count = 0;
        for (const std::string& name : temporaryNames()) {
            if (name.find(".DAT.chronofix-") != std::string::npos) ++count;
        }
        return count;
    }

    // On the disk or not, once its last line is there the record lists
    // every rename.
    bool recordWhole() const {
        return fs::exists(dir_ / commitRecord) &&
               readBytes(dir_ / commitRecord).find("\nend\t") != std::string::npos;
    }

    static const char* faultsFor(Stage stage) {
        switch (stage) {
            case Stage::writes:
                return slowWrites;
            case Stage::barrier:
                return slowBarrier;
            case Stage::renames:
                return slowRenames;
            case Stage::done:
                break;
        }
        return "";
    }

    static void pumpFor(PtySession& s, int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        pumpUntil(s, [&] { return std::chrono::steady_clock::now() >= until; });
    }

    // Takes in output until the moment has come; false when it never did.
    bool reach(PtySession& s, const Moment& m) {
        switch (m.stage) {
            case Stage::writes:
                return pumpUntil(s, [&] { return gameBeingWritten() >= m.mark; });
            case Stage::barrier:
                if (!s.waitForText("Updating game #" + std::to_string(manyGames))) return false;
                pumpFor(s, m.mark);
                return true;
            case Stage::renames:
                return pumpUntil(
                    s, [&] { return recordWhole() && temporaryCount() <= manyGames - m.mark; });
            case Stage::done:
                return s.waitForText("Modifications done.");
        }
        return false;
    }

    // What the next run must find, from what the kill left: a whole record
    // means renames may have begun, and the next run finishes them; without
    // one no game was renamed.
    struct Left {
        bool record = false;
        int temporaries = 0;
    };

    // After "Modifications done." the run may have ended on its own before
    // the kill came: that leaves the same.
    Left killed(PtySession& s, bool mayHaveEnded = false) {
        ::kill(s.pid(), SIGKILL);
        harness::PtyExit e = s.waitForExit();
        EXPECT_TRUE(e.ended);
        if (!mayHaveEnded || e.signal != 0) {
            EXPECT_EQ(e.signal, SIGKILL);
        } else {
            EXPECT_EQ(e.code, 0);
        }
        return {recordWhole(), temporaryCount()};
    }

    // One more run, answered No at the first question.
    void runAgain(const Left& left) {
        std::optional<int> shifted;
        if (left.record) {
            shifted = manyGames;
        } else if (left.temporaries > 0) {
            shifted = 0;
        }
        const std::string screen = runAgainAnsweringNo(shifted);
        if (left.record) {
            EXPECT_THAT(screen, ::testing::HasSubstr("finished the update of 150 games"));
        }
    }

    // A real record of 150 renames, with every temporary file it lists,
    // left by a run killed just before its first rename.
    void recordBeforeTheRenames() {
        manyGamesDirectory();
        PtySession s(options(heldFirstRename));
        ASSERT_TRUE(answerEverything(s));
        ASSERT_TRUE(pumpUntil(s, [&] { return recordWhole(); }));
        Left left = killed(s);
        ASSERT_TRUE(left.record);
        ASSERT_EQ(left.temporaries, manyGames);
        for (const CampaignGame& g : games_)
            ASSERT_EQ(readBytes(dir_ / dataName(g.number)), g.text());
    }
};

TEST_F(Transaction, SigkillAtAnyMomentThenOneMoreRunLeavesAllOldOrAllNew) {
    int withRecord = 0;
    int withoutRecord = 0;
    for (const Moment& m : moments) {
        SCOPED_TRACE("SIGKILL " + m.what);
        manyGamesDirectory();
        Left left;
        {
            PtySession s(options(faultsFor(m.stage)));
            ASSERT_TRUE(answerEverything(s));
            EXPECT_TRUE(reach(s, m));
            // One rename before the end, a slow machine may let the run
            // finish before the kill lands: that leaves what "done" leaves.
            const bool lastRename = m.stage == Stage::renames && m.mark == manyGames - 1;
            left = killed(s, m.stage == Stage::done || lastRename);
        }
        if (m.stage == Stage::writes) {
            EXPECT_GT(left.temporaries, m.mark);
        }
        if (m.stage == Stage::done) {
            EXPECT_FALSE(left.record);
        }
        (left.record ? withRecord : withoutRecord)++;
        runAgain(left);
    }
    // Kills landed both before the record and among the renames.
    EXPECT_GE(withRecord, 2);
    EXPECT_GE(withoutRecord, 4);
}

TEST_F(Transaction, CaughtBreaksInThePassChangeNothingOrLetTheRenamesFinish) {
    for (int kind : {SIGTERM, SIGHUP, SIGINT}) {
        for (const Moment& m : moments) {
            SCOPED_TRACE(signalName(kind) + " " + m.what);
            manyGamesDirectory();
            PtySession s(options(faultsFor(m.stage)));
            ASSERT_TRUE(answerEverything(s));
            // One rename before the end, a slow machine (a sanitized build
            // beside other work) may let the run finish before the moment
            // is seen: that leaves what a break past the commit point leaves.
            const bool reached = reach(s, m);
            if (m.stage != Stage::renames || m.mark != manyGames - 1) {
                EXPECT_TRUE(reached);
            }
            interrupt(s, kind);
            Expect expect;
            expect.code = 255;
            expect.recordsRemovedBelow = 256;
            if (m.stage == Stage::writes) {
                expect.shiftedGames = 0;
            } else if (m.stage == Stage::barrier) {
                // The barrier may end before the break lands.
                expect.orCompleted = true;
            } else {
                // Past the commit point (the first rename) a break no longer
                // counts: the update finishes and the run ends as one that
                // made it.
                expect.code = 0;
                expect.shiftedGames = manyGames;
            }
            finish(s, expect);
            if (m.stage == Stage::renames) {
                EXPECT_THAT(s.screenText(), ::testing::HasSubstr("Modifications done."));
            }
        }
    }
}

TEST_F(Transaction, ARecordLeftBeforeTheRenamesIsFinishedByTheNextRun) {
    recordBeforeTheRenames();
    runAgain({true, manyGames});
}

// A run stopped before its first rename whose record could not be removed
// (its own removal failed, then the temporary files went with the run's
// end): no rename followed the record, and the next run clears it and goes
// on rather than refusing every run from then on.
TEST_F(Transaction, ARecordWhoseTemporaryFilesAreAllGoneIsClearedAndTheRunGoesOn) {
    recordBeforeTheRenames();
    for (const std::string& name : temporaryNames()) {
        if (name.find(".chronofix-") != std::string::npos && name != commitRecord &&
            name != ".chronofix-lock" && name != markName)
            fs::remove(dir_ / name);
    }
    ASSERT_EQ(temporaryCount(), 0);
    const std::string screen = runAgainAnsweringNo(0);
    EXPECT_THAT(screen, ::testing::HasSubstr("removed the commit record '.chronofix-commit'"));
    EXPECT_FALSE(fs::exists(dir_ / commitRecord));
}

TEST_F(Transaction, AStaleTemporaryFileIsRemovedAndNothingElseIsTouched) {
    manyGamesDirectory();
    const std::vector<std::string> stale = {".VNT07.DAT.chronofix-0123456789ab",
                                            ".vnt120.dat.chronofix-fedcba987654",
                                            ".VNT150.DAT.chronofix-31337"};
    const Snapshot others = {{".VNT07.DAT.chronofix-notours", "1"},
                             {".VNT300.DAT.chronofix-0123456789ab", "2"},
                             {"VNT07.DAT.chronofix-0123456789ab", "3"},
                             {".VNT07.DAT.backup", "4"},
                             {".profile", "5"}};
    for (const std::string& name : stale) writeBytes(dir_ / name, game(6).shifted().substr(0, 900));
    Expect expect;
    for (const auto& [name, bytes] : others) {
        writeBytes(dir_ / name, bytes);
        expect.extraNames.insert(name);
    }
    PtySession s(options(""));
    ASSERT_TRUE(s.waitForText("Would you like"));
    s.send("n");
    expect.shiftedGames = 0;
    expect.recordsRemovedBelow = 256;
    finish(s, expect);
    for (const auto& [name, bytes] : others) EXPECT_EQ(readBytes(dir_ / name), bytes) << name;
}

TEST_F(Transaction, ARecordListingATemporaryFileNotWholeIsRefusedAndNothingChanges) {
    recordBeforeTheRenames();
    fs::copy(dir_, saved(), fs::copy_options::recursive);
    // The temporary file of the middle game, as the record names it.
    std::string listed;
    for (const std::string& name : temporaryNames()) {
        if (name.starts_with("." + dataName(75) + ".chronofix-")) listed = name;
    }
    ASSERT_THAT(readBytes(dir_ / commitRecord), ::testing::HasSubstr(listed + "\tVNT75.DAT\t"));
    const std::string whole = readBytes(dir_ / listed);
    struct Damage {
        std::string what;
        std::function<void(const fs::path&)> apply;
    };
    const std::vector<Damage> damages = {
        {"cut short", [&](const fs::path& p) { writeBytes(p, whole.substr(0, whole.size() / 2)); }},
        {"one byte changed",
         [&](const fs::path& p) {
             std::string bytes = whole;
             bytes[bytes.size() / 3] ^= 1;
             writeBytes(p, bytes);
         }},
        {"empty", [&](const fs::path& p) { writeBytes(p, ""); }},
        {"gone, its game still old", [&](const fs::path& p) { fs::remove(p); }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(listed + " " + d.what);
        fs::remove_all(dir_);
        fs::copy(saved(), dir_, fs::copy_options::recursive);
        d.apply(dir_ / listed);
        const Snapshot before = snapshot();
        harness::PtyOptions o = options("");
        o.columns = 250;  // the note on one row
        PtySession s(o);
        harness::PtyExit e = s.waitForExit();
        ++tally.cases;
        ASSERT_TRUE(e.ended);
        EXPECT_EQ(e.signal, 0);
        EXPECT_EQ(e.code, 74);
        EXPECT_EQ(readBytes(messageFile()), "");
        EXPECT_THAT(s.screenText(), ::testing::HasSubstr(listed));
        EXPECT_THAT(
            s.screenText(),
            ::testing::HasSubstr("does not hold the bytes the record gives; nothing was changed"));
        EXPECT_THAT(s.screenText(), ::testing::Not(::testing::HasSubstr("Would you like")));
        EXPECT_TRUE(snapshot() == before) << "the refused recovery changed the directory";
    }
}

}  // namespace
}  // namespace chronofix::campaign
