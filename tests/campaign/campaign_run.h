// One case of the fault campaign: a fresh game directory, the test build of
// the utility started in it through a pseudo-terminal (with injected faults
// or held-back calls), and the checks that every case makes when the run is
// over, whatever stopped it:
//   - the exit code, and the failure message on standard output exactly
//     ("Runtime error NNN at XXXX:XXXX." and CR LF; nothing for 0 and 255);
//   - the terminal settings as they were before the run;
//   - no name in the directory but the game files and the record files
//     still expected (so no temporary file);
//   - every game data file byte for byte its old or its shifted content, the
//     shifted ones exactly the lowest games (a pass goes in game order), and
//     the removed record files exactly the lowest ones.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/campaign/campaign_games.h"
#include "tests/harness/pty_session.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::campaign {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// 22 December 2026 at six in the morning.
inline constexpr const char* fixedClock = "CHRONOFIX_TEST_CLOCK=2026-12-22 06:00:00.00";

// What the whole campaign has seen, reported when the program ends.
struct Tally {
    long cases = 0;
    long gameFilesChecked = 0;
    long recordFilesChecked = 0;
    long gameFilesLost = 0;  // neither old nor shifted, or missing
};
inline Tally tally;

// Prints the tally when the program has run its tests, for the figures the
// README gives.
class TallyReport : public ::testing::Environment {
  public:
    void TearDown() override {
        std::printf(
            "Fault campaign: %ld cases run, %ld game data files and %ld record files checked, "
            "%ld game data files lost\n",
            tally.cases, tally.gameFilesChecked, tally.recordFilesChecked, tally.gameFilesLost);
    }
};
inline ::testing::Environment* const tallyReport =
    ::testing::AddGlobalTestEnvironment(new TallyReport);

inline std::string readBytes(const fs::path& path) {
    return testing::readFile(path);
}

inline void writeBytes(const fs::path& path, const std::string& bytes) {
    testing::writeFile(path, bytes);
}

// What a case expects at its end. Unset fields are checked only for the
// properties that hold for every case.
struct Expect {
    int code = 0;
    std::optional<int> shiftedGames;         // exactly this many games shifted: none or all
    std::optional<int> recordsRemovedBelow;  // record files of lower game numbers gone, rest kept
    std::set<std::string> notGames;    // game data names the test took away or made something else
    std::set<std::string> extraNames;  // other names the test put there
    // A break that may come after the renames: exit code 0 is right too,
    // and so is the break's own once "Modifications done." is shown, with
    // every game shifted.
    bool orCompleted = false;
};

inline std::string signalName(int s) {
    return s == SIGTERM ? "SIGTERM" : s == SIGHUP ? "SIGHUP" : "Ctrl-C";
}

class CampaignCase : public ::testing::Test {
  protected:
    void TearDown() override { removeAll(); }

    void removeAll() {
        markBefore_.reset();
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
        fs::remove(messageFile(), ignored);
    }

    // A fresh directory for the next case of a table.
    void freshDirectory() {
        removeAll();
        fs::create_directory(dir_);
        games_ = campaignGames();
        for (const CampaignGame& g : games_) writeBytes(dir_ / dataName(g.number), g.text());
        records_.clear();
        for (const CampaignGame& g : games_) records_.push_back(g.number);
        records_.insert(records_.end(), lonelyRecords.begin(), lonelyRecords.end());
        std::sort(records_.begin(), records_.end());
        for (int n : records_) writeBytes(dir_ / recordName(n), "record " + std::to_string(n));
    }

    // The mark of the board's last time up, well before the fixed clock: a
    // shift moves it to the clock in the same commit as the games, so the
    // end of every case finds both old or both new.
    void markTheDirectory() {
        markBefore_ = "15000.000000\n";
        writeBytes(dir_ / markName, *markBefore_);
    }
    static constexpr const char* markName = ".chronofix-mark";
    static constexpr const char* markAtTheClock = "15330.250000\n";

    // The process's standard output, kept outside the game directory.
    std::string messageFile() const { return dir_.string() + ".out"; }

    harness::PtyOptions options(const std::string& faults) const {
        harness::PtyOptions o;
        o.argv = {CHRONOFIX_TESTBUILD};
        o.workingDirectory = dir_;
        o.environment = {fixedClock, "CHRONOFIX_TEST_FAULTS=" + faults};
        o.standardOutput = messageFile();
        return o;
    }

    // Answers yes, the shift, and yes again; false when a question never came.
    static bool answerEverything(harness::PtySession& s) {
        if (!s.waitForText("Would you like to add")) return false;
        s.send("y");
        if (!s.waitForText("How many days shall I add to every game?")) return false;
        s.send(std::string(shiftTyped) + "\r");
        if (!s.waitForText(shiftConfirmation)) return false;
        s.send("y");
        return true;
    }

    // Takes in the terminal's output until `done` holds (bounded).
    static bool pumpUntil(harness::PtySession& s, const std::function<bool()>& done,
                          std::chrono::milliseconds timeout = 5s) {
        auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            s.settle(1ms, 3ms);
        }
        return true;
    }

    // A break of the kind given: a signal to the process, or Ctrl-C typed.
    static void interrupt(harness::PtySession& s, int kind) {
        if (kind == SIGINT) {
            s.send("\x03");
        } else {
            ::kill(s.pid(), kind);
        }
    }

    // The names in the directory that start with a dot: temporary files.
    std::vector<std::string> temporaryNames() const {
        std::vector<std::string> names;
        std::error_code ignored;
        for (const auto& e : fs::directory_iterator(dir_, ignored)) {
            std::string name = e.path().filename();
            if (name.starts_with(".")) names.push_back(name);
        }
        return names;
    }

    // The index in games_ of the last game whose temporary file is there
    // (the update pass keeps them all until its renames), or -1.
    int gameBeingWritten() const {
        int last = -1;
        for (const std::string& name : temporaryNames()) {
            for (std::size_t i = 0; i < games_.size(); ++i) {
                if (name.starts_with("." + dataName(games_[i].number) + ".chronofix-"))
                    last = std::max(last, static_cast<int>(i));
            }
        }
        return last;
    }

    // Waits for the run to end and makes every check of a case.
    // One more run, answered No at the first question: it finishes or undoes
    // what the run before left, and then `shiftedGames` games (all or none;
    // unset: either) are shifted. Gives back what its screen showed.
    std::string runAgainAnsweringNo(std::optional<int> shiftedGames) {
        harness::PtySession again(options(""));
        EXPECT_TRUE(again.waitForText("Would you like"));
        again.send("n");
        Expect expect;
        expect.shiftedGames = shiftedGames;
        expect.recordsRemovedBelow = 256;
        finish(again, expect);
        return again.screenText();
    }

    void finish(harness::PtySession& s, Expect expect) {
        harness::PtyExit e = s.waitForExit();
        ++tally.cases;
        ASSERT_TRUE(e.ended) << "the run did not end";
        bool done = s.screenText().find("Modifications done.") != std::string::npos;
        if (expect.orCompleted && (e.code == 0 || done)) {
            if (e.code == 0) expect.code = 0;
            expect.shiftedGames = static_cast<int>(games_.size());
            EXPECT_TRUE(done);
        }
        EXPECT_EQ(e.signal, 0);
        EXPECT_EQ(e.code, expect.code);
        checkMessage(expect.code);
        EXPECT_TRUE(harness::sameSettings(s.settingsBefore(), s.settingsNow()))
            << "terminal settings not given back";
        checkNames(expect);
        checkGames(expect);
        checkRecords(expect);
    }

    void checkMessage(int code) {
        std::string message = readBytes(messageFile());
        if (code == 0 || code == 255) {
            EXPECT_EQ(message, "");
            return;
        }
        char number[8];
        std::snprintf(number, sizeof number, "%03d", code);
        EXPECT_THAT(message, ::testing::MatchesRegex(std::string("Runtime error ") + number +
                                                     " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n"));
    }

    void checkNames(const Expect& expect) {
        std::set<std::string> allowed = expect.extraNames;
        allowed.insert(".chronofix-lock");  // the lock file stays, by design
        if (markBefore_) allowed.insert(markName);
        for (const CampaignGame& g : games_) allowed.insert(dataName(g.number));
        for (int n : records_) allowed.insert(recordName(n));
        for (const auto& e : fs::directory_iterator(dir_)) {
            std::string name = e.path().filename();
            EXPECT_TRUE(allowed.count(name) == 1) << "unexpected file " << name;
        }
    }

    void checkGames(const Expect& expect) {
        int shifted = 0;
        int considered = 0;
        for (const CampaignGame& g : games_) {
            std::string name = dataName(g.number);
            if (expect.notGames.count(name) != 0) continue;
            ++tally.gameFilesChecked;
            ++considered;
            std::string now = readBytes(dir_ / name);
            bool isOld = fs::exists(dir_ / name) && now == g.text();
            bool isNew = now == g.shifted();
            if (!isOld && !isNew) ++tally.gameFilesLost;
            EXPECT_TRUE(isOld || isNew) << name << " is neither its old nor its shifted form";
            if (isNew) ++shifted;
        }
        EXPECT_TRUE(shifted == 0 || shifted == considered)
            << shifted << " of " << considered << " games shifted: a mixed set";
        if (markBefore_) {
            EXPECT_EQ(readBytes(dir_ / markName), shifted == 0 ? *markBefore_ : markAtTheClock)
                << "the mark and the games disagree (" << shifted << " games shifted)";
        }
        if (expect.shiftedGames) {
            EXPECT_EQ(shifted, *expect.shiftedGames);
        }
    }

    void checkRecords(const Expect& expect) {
        bool keptSeen = false;
        for (int n : records_) {
            ++tally.recordFilesChecked;
            bool kept = fs::exists(dir_ / recordName(n));
            if (kept) {
                EXPECT_EQ(readBytes(dir_ / recordName(n)), "record " + std::to_string(n));
            }
            EXPECT_FALSE(!kept && keptSeen) << recordName(n) << " removed after a kept one";
            if (expect.recordsRemovedBelow) {
                EXPECT_EQ(kept, n >= *expect.recordsRemovedBelow) << recordName(n);
            }
            keptSeen = keptSeen || kept;
        }
    }

    // The game at `index` of the visiting order.
    const CampaignGame& game(int index) const { return games_.at(static_cast<std::size_t>(index)); }
    int indexOf(int number) const {
        for (std::size_t i = 0; i < games_.size(); ++i)
            if (games_[i].number == number) return static_cast<int>(i);
        return -1;
    }

    testing::ScratchDirectory scratch_{"chronofix-campaign"};
    fs::path dir_ = scratch_.path();
    std::vector<CampaignGame> games_;
    std::vector<int> records_;
    std::optional<std::string> markBefore_;
};

}  // namespace chronofix::campaign
