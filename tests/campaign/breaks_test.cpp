// Breaks at every stage of the run: SIGTERM, SIGHUP and Ctrl-C typed at the
// terminal, during the analysis pass, at each question, while the number is
// typed, and at many moments of the update pass. Every break ends the run with
// 255 and no message, gives the terminal back, and leaves each game old or
// shifted with no temporary file; Ctrl-C in the update pass lets the game
// being written finish first.
#include "tests/campaign/campaign_run.h"

namespace chronofix::campaign {
namespace {

using harness::PtySession;

constexpr int breakKinds[] = {SIGTERM, SIGHUP, SIGINT};  // SIGINT: Ctrl-C typed

// Each block read of a game data file held back a little, so that the
// analysis pass lasts long enough for a break to land at a chosen point of it
// (the games are opened before it, at the scan).
constexpr const char* slowProbes = "read:*:delay1:.DAT";
// Each block of a rewrite held back a little, so that a break finds a
// temporary file in the directory.
constexpr const char* slowBlocks = "write:*:delay3:.chronofix";

class Breaks : public CampaignCase {
  protected:
    // Takes in output for `ms` milliseconds.
    static void pumpFor(PtySession& s, int ms) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        pumpUntil(s, [&] { return std::chrono::steady_clock::now() >= until; });
    }

    static Expect breakExpected() {
        Expect e;
        e.code = 255;
        return e;
    }
};

TEST_F(Breaks, DuringTheAnalysisPassNothingChanges) {
    int landedInside = 0;
    for (int kind : breakKinds) {
        for (int record : {1, 10, 64, 100, 150, 200, 240}) {
            SCOPED_TRACE(signalName(kind) + " once " + recordName(record) + " is removed");
            freshDirectory();
            PtySession s(options(slowProbes));
            ASSERT_TRUE(s.waitForText("Analyzing games..."));
            ASSERT_TRUE(pumpUntil(s, [&] { return !fs::exists(dir_ / recordName(record)); }));
            interrupt(s, kind);
            Expect expect = breakExpected();
            expect.shiftedGames = 0;
            finish(s, expect);
            if (fs::exists(dir_ / recordName(255))) ++landedInside;
        }
    }
    // The pass goes on for a good while after the first record files, so
    // some breaks were taken before its end.
    EXPECT_GT(landedInside, 0);
}

TEST_F(Breaks, AtTheQuestionsAndWhileTypingNothingChanges) {
    struct Moment {
        const char* name;
        std::string keys;  // typed once the first question is there
        const char* waitFor;
    };
    const Moment moments[] = {
        {"at the first question", "", "Would you like to add"},
        {"while typing the number", "y12", "How many days shall I add to every game? 12"},
        {"at the second question", std::string("y") + shiftTyped + "\r", shiftConfirmation},
    };
    for (int kind : breakKinds) {
        for (const Moment& m : moments) {
            SCOPED_TRACE(signalName(kind) + " " + m.name);
            freshDirectory();
            PtySession s(options(""));
            ASSERT_TRUE(s.waitForText("Would you like to add"));
            s.send(m.keys);
            ASSERT_TRUE(s.waitForText(m.waitFor));
            interrupt(s, kind);
            Expect expect = breakExpected();
            expect.shiftedGames = 0;
            expect.recordsRemovedBelow = 256;
            finish(s, expect);
        }
    }
}

TEST_F(Breaks, WhileAGameIsRewrittenEveryGameIsOldOrNew) {
    int caughtWriting = 0;
    for (int kind : breakKinds) {
        for (int index : {0, 3, 6, 9, 12, 15, 18, 19}) {
            SCOPED_TRACE(signalName(kind) + " while game index " + std::to_string(index) +
                         " or a later one is written");
            freshDirectory();
            PtySession s(options(slowBlocks));
            ASSERT_TRUE(answerEverything(s));
            int writing = -1;
            bool caught = pumpUntil(
                s,
                [&] {
                    writing = gameBeingWritten();
                    return writing >= index;
                },
                3s);
            interrupt(s, kind);
            Expect expect = breakExpected();
            expect.recordsRemovedBelow = 256;
            // Caught in the pass, no game is changed; only a break that comes
            // after the renames finds them all shifted.
            expect.orCompleted = true;
            if (caught) {
                ++caughtWriting;
                expect.shiftedGames = 0;
            }
            finish(s, expect);
        }
    }
    EXPECT_GT(caughtWriting, 0);
}

TEST_F(Breaks, AtMomentsOfTheUpdatePassEveryGameIsOldOrNew) {
    for (int kind : breakKinds) {
        for (int delay = 0; delay <= 390; delay += 30) {
            SCOPED_TRACE(signalName(kind) + " " + std::to_string(delay) +
                         " ms after the second yes");
            freshDirectory();
            PtySession s(options(slowBlocks));
            ASSERT_TRUE(answerEverything(s));
            pumpFor(s, delay);
            interrupt(s, kind);
            Expect expect = breakExpected();
            expect.recordsRemovedBelow = 256;
            expect.orCompleted = true;
            finish(s, expect);
        }
    }
}

}  // namespace
}  // namespace chronofix::campaign
