// The crash-state explorer: its recorder, its model of what a crash leaves,
// a two-phase model writer that it passes and the planted faults that it
// catches, and the update pass with the next run's recovery, which it passes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "runtime/real6.h"
#include "store/backup.h"
#include "store/gamefiles.h"
#include "store/gamerecord.h"
#include "store/mark.h"
#include "store/restore.h"
#include "store/startchecks.h"
#include "store/transaction.h"
#include "tests/campaign/campaign_games.h"
#include "tests/campaign/crash_explorer.h"
#include "tests/campaign/crash_model_writer.h"
#include "tests/campaign/crash_states.h"
#include "tests/campaign/crash_trace.h"
#include "tests/store/game_io.h"
#include "tests/support/delete_path.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_directory.h"
#include "transaction/update.h"

namespace chronofix::crash {
namespace {

namespace fs = std::filesystem;
using testing::InDirectory;
using testing::ScratchDirectory;

// Ten of the campaign's games: their file names, old and shifted texts.
std::vector<campaign::CampaignGame> tenGames() {
    std::vector<campaign::CampaignGame> all = campaign::campaignGames();
    return {all.begin(), all.begin() + 10};
}

void putOldGames(const fs::path& directory) {
    for (const auto& g : tenGames())
        testing::writeFile(directory / campaign::dataName(g.number), g.text());
}

// Prints the figures of one exploration and names the first state of each
// failure, so that a failing case says what it found.
void report(const std::string& what, const Exploration& e) {
    std::printf("Crash explorer, %s: %s\n", what.c_str(), e.summary().c_str());
    ::testing::Test::RecordProperty(what + " states explored", std::to_string(e.statesExplored));
    for (const Finding& f : e.examples) {
        std::printf("  %s at point %zu, after %s:\n    left: %s\n    recovered: %s\n",
                    verdictName(f.verdict), f.point, f.lastDone.c_str(), f.before.c_str(),
                    f.after.c_str());
    }
}

// ---- The recorder ----------------------------------------------------------

std::vector<OpKind> kindsOf(const Trace& trace) {
    std::vector<OpKind> kinds;
    for (const FileOp& op : trace.ops) kinds.push_back(op.kind);
    return kinds;
}

// An update of one file, as the recorder sees it: the temporary file made,
// written and flushed whole (a full fsync: its mode is set after the writes),
// its name made durable, then the journal made durable before the rename,
// and removed after it.
TEST(CrashTrace, SeesAnUpdateAsStagedFlushedJournalledRenamed) {
    ScratchDirectory scratch("chronofix-trace");
    testing::writeFile(scratch.path() / "A.DAT", "old");
    InDirectory inside(scratch.path());
    TraceRecorder recorder(scratch.path());
    platform::FoundFile source;
    ASSERT_FALSE(platform::openRegular("A.DAT", source));
    {
        platform::DirectoryLocks locks;
        transaction::Update update{platform::handleCeiling(), locks};
        platform::Handle handle = platform::noHandle;
        ASSERT_FALSE(update.stage(source, handle));
        int written = 0;
        const std::string bytes = "new bytes";
        ASSERT_FALSE(platform::writeBlock(handle,
                                          reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                          static_cast<int>(bytes.size()), written));
        update.noteWritten(handle, bytes.data(), bytes.size());
        ASSERT_FALSE(update.finish(handle));
        (void)source.release();
        std::string concerned;
        bool left = false;
        ASSERT_FALSE(update.prepare(concerned));
        ASSERT_FALSE(update.commit(concerned, left));
        transaction::releaseAfterCommit();
    }
    Trace trace = recorder.finish();

    ASSERT_EQ(trace.initial.size(), 1u);
    EXPECT_EQ(trace.initial[0].bytes, "old");
    EXPECT_EQ(trace.final, (DiskState{{"A.DAT", "new bytes"}}));
    ASSERT_THAT(
        kindsOf(trace),
        ::testing::ElementsAre(OpKind::create, OpKind::content, OpKind::flushFile,
                               OpKind::flushDirectory, OpKind::create, OpKind::content,
                               OpKind::flushFile, OpKind::flushDirectory, OpKind::rename,
                               OpKind::flushDirectory, OpKind::remove, OpKind::flushDirectory));
    const FileOp& create = trace.ops[0];
    EXPECT_TRUE(isReplacementTemporary(create.name)) << create.name;
    EXPECT_EQ(trace.ops[1].bytes, "new bytes");
    EXPECT_EQ(trace.ops[2].file, create.file);  // the flush is the temporary file's
    EXPECT_TRUE(trace.ops[2].call.starts_with("fsync ")) << trace.ops[2].call;
    EXPECT_EQ(trace.ops[4].name, commitRecordName);
    EXPECT_EQ(trace.ops[8].name, create.name);
    EXPECT_EQ(trace.ops[8].to, "A.DAT");
    EXPECT_EQ(trace.ops[8].file, create.file);
    EXPECT_NE(trace.initial[0].file, create.file);
}

TEST(CrashTrace, SeesARemovalAndKeepsToItsOwnDirectory) {
    ScratchDirectory scratch("chronofix-trace");
    ScratchDirectory elsewhere("chronofix-trace-other");
    testing::writeFile(scratch.path() / "GONE", "x");
    testing::writeFile(elsewhere.path() / "OTHER", "y");
    InDirectory inside(scratch.path());
    TraceRecorder recorder(scratch.path());
    {
        platform::Freeing freeing{platform::handleCeiling()};
        ASSERT_FALSE(testing::deletePath("GONE", freeing));
        ASSERT_FALSE(testing::deletePath((elsewhere.path() / "OTHER").string(), freeing));
    }
    Trace trace = recorder.finish();
    ASSERT_THAT(kindsOf(trace), ::testing::ElementsAre(OpKind::remove));
    EXPECT_EQ(trace.ops[0].name, "GONE");
    EXPECT_TRUE(trace.final.empty());
}

// ---- The model of a crash ---------------------------------------------------

struct ModelCase {
    std::string what;
    std::vector<TracedFile> initial;
    std::vector<FileOp> ops;
    std::set<DiskState> atTheEnd;  // every state a crash after the last operation may leave
};

FileOp create(const std::string& name, FileId file) {
    return {OpKind::create, name, {}, file, {}, {}};
}
FileOp write(FileId file, const std::string& bytes) {
    return {OpKind::content, {}, {}, file, bytes, {}};
}
FileOp flush(FileId file) {
    return {OpKind::flushFile, {}, {}, file, {}, {}};
}
FileOp rename(const std::string& from, const std::string& to, FileId file) {
    return {OpKind::rename, from, to, file, {}, {}};
}
FileOp remove(const std::string& name, FileId file) {
    return {OpKind::remove, name, {}, file, {}, {}};
}
const FileOp flushDirectory{OpKind::flushDirectory, {}, {}, -1, {}, {}};
const FileOp flushAll{OpKind::flushAll, {}, {}, -1, {}, {}};

std::set<DiskState> statesAtTheEnd(const Trace& trace, const Bounds& bounds = {}) {
    std::set<DiskState> states;
    forEachCrashState(trace, bounds, [&](const CrashPoint& p, const DiskState& s) {
        if (p.index == trace.ops.size()) states.insert(s);
    });
    return states;
}

TEST(CrashStates, OnlyAFlushMakesDataOrNamesDurable) {
    const std::vector<ModelCase> cases = {
        {"unflushed new file: absent, empty, cut or whole",
         {},
         {create("a", 1), write(1, "hello")},
         {{}, {{"a", ""}}, {{"a", "he"}}, {{"a", "hello"}}}},
        {"data flushed, name not: absent or whole",
         {},
         {create("a", 1), write(1, "hello"), flush(1)},
         {{}, {{"a", "hello"}}}},
        {"data and name flushed: whole",
         {},
         {create("a", 1), write(1, "hello"), flush(1), flushDirectory},
         {{{"a", "hello"}}}},
        {"a flush of everything",
         {},
         {create("a", 1), write(1, "hello"), flushAll},
         {{{"a", "hello"}}}},
        {"unflushed create and rename, each kept or lost",
         {{"a", 0, "old"}},
         {create("t", 1), write(1, "new"), flush(1), rename("t", "a", 1)},
         {{{"a", "old"}}, {{"a", "old"}, {"t", "new"}}, {{"a", "new"}}}},
        {"a durable rename of unflushed data",
         {{"a", 0, "old"}},
         {create("t", 1), write(1, "new"), rename("t", "a", 1), flushDirectory},
         {{{"a", ""}}, {{"a", "n"}}, {{"a", "new"}}}},
        {"appended data: the flushed part stays",
         {{"a", 0, "old"}},
         {write(0, "old+more")},
         {{{"a", "old"}}, {{"a", "old+m"}}, {{"a", "old+more"}}, {{"a", ""}}}},
        {"an unflushed remove may be lost",
         {{"a", 0, "old"}},
         {remove("a", 0)},
         {{}, {{"a", "old"}}}},
    };
    for (const ModelCase& c : cases) {
        SCOPED_TRACE(c.what);
        Trace trace{c.initial, c.ops, {}};
        EXPECT_EQ(statesAtTheEnd(trace), c.atTheEnd);
    }
}

TEST(CrashStates, EverySubsetOfAFewDirectoryOperationsAndABoundBeyond) {
    Trace trace;
    for (FileId f = 0; f < 12; ++f) {
        std::string name(1, static_cast<char>('a' + f));
        trace.ops.push_back(create(name, f));
        trace.ops.push_back(write(f, name));
        trace.ops.push_back(flush(f));
    }
    Bounds every;
    every.everySubsetUpTo = 12;
    EXPECT_EQ(statesAtTheEnd(trace, every).size(), 4096u);
    std::set<DiskState> bounded = statesAtTheEnd(trace);
    auto named = [](std::vector<bool> kept) {
        DiskState state;
        for (std::size_t f = 0; f < kept.size(); ++f) {
            std::string name(1, static_cast<char>('a' + f));
            if (kept[f]) state[name] = name;
        }
        return state;
    };
    // Each prefix of the twelve creates, each with one of its own lost and
    // each with one later one kept.
    for (std::size_t k = 0; k <= 12; ++k) {
        std::vector<bool> prefix(12, false);
        for (std::size_t f = 0; f < k; ++f) prefix[f] = true;
        EXPECT_EQ(bounded.count(named(prefix)), 1u) << k << " kept";
        for (std::size_t j = 0; j < 12; ++j) {
            std::vector<bool> varied = prefix;
            varied[j] = !varied[j];
            EXPECT_EQ(bounded.count(named(varied)), 1u) << k << " kept, " << j << " changed";
        }
    }
    // Two away from every prefix: b and d alone.
    std::vector<bool> twoAway(12, false);
    twoAway[1] = twoAway[3] = true;
    EXPECT_EQ(bounded.count(named(twoAway)), 0u);
    EXPECT_LE(bounded.size(), 13u * 13u);
}

TEST(CrashStates, ACrashPointBeforeEveryOperationAndAfterTheLast) {
    Trace trace{{}, {create("a", 1), write(1, "x"), flush(1), flushDirectory}, {}};
    std::set<std::size_t> points;
    std::size_t n = forEachCrashState(
        trace, {}, [&](const CrashPoint& p, const DiskState&) { points.insert(p.index); });
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(points, (std::set<std::size_t>{0, 1, 2, 3, 4}));
}

// ---- The model writer and its planted faults --------------------------------

Trace traceOfModelWriter(const fs::path& directory, const PlantedFaults& faults) {
    putOldGames(directory);
    std::vector<NewFile> files;
    for (const auto& g : tenGames()) files.push_back({campaign::dataName(g.number), g.shifted()});
    InDirectory inside(directory);
    TraceRecorder recorder(directory);
    writeAllOrNothing(files, faults);
    return recorder.finish();
}

TEST(CrashExplorer, PassesTheTwoPhaseModelWriter) {
    ScratchDirectory scratch("chronofix-model");
    Trace trace = traceOfModelWriter(scratch.path(), {});
    for (const auto& g : tenGames())
        ASSERT_EQ(trace.final.at(campaign::dataName(g.number)), g.shifted());
    ASSERT_EQ(trace.final.size(), 10u);

    Exploration e = explore(trace, recoverFromRecord);
    report("two-phase model writer", e);
    EXPECT_EQ(e.statesFailing, 0);
    EXPECT_GT(e.statesExplored, 1000);
}

struct PlantedCase {
    std::string what;
    PlantedFaults faults;
    Recovery recovery;
    Verdict caught;
};

TEST(CrashExplorer, CatchesEveryPlantedFault) {
    const std::vector<PlantedCase> cases = {
        {"renames before the temporary files are flushed",
         {.renameBeforeFlush = true},
         recoverFromRecord,
         Verdict::notWhole},
        {"no commit record", {.noCommitRecord = true}, recoverFromRecord, Verdict::mixed},
        {"the record made durable before the temporary names",
         {.recordBeforeNamesDurable = true},
         recoverFromRecord,
         Verdict::mixed},
        {"a recovery that trusts an unflushed temporary file",
         {},
         trustEveryTemporary,
         Verdict::notWhole},
        {"a next run that recovers nothing", {}, [](const fs::path&) {}, Verdict::stray},
    };
    for (const PlantedCase& c : cases) {
        SCOPED_TRACE(c.what);
        ScratchDirectory scratch("chronofix-model");
        Exploration e = explore(traceOfModelWriter(scratch.path(), c.faults), c.recovery);
        report("planted: " + c.what, e);
        EXPECT_GT(e.count(c.caught), 0) << "the explorer missed it";
    }
}

TEST(CrashExplorer, CountsARecoveryThatStopsAsAFailure) {
    ScratchDirectory scratch("chronofix-model");
    Trace trace = traceOfModelWriter(scratch.path(), {});
    Exploration e = explore(trace, [](const fs::path& directory) {
        if (fs::exists(directory / commitRecordName)) throw std::runtime_error("stopped");
        recoverFromRecord(directory);
    });
    EXPECT_GT(e.count(Verdict::recoveryStopped), 0);
}

// ---- The update pass -------------------------------------------------------

// The mark before the update pass, and the one the pass stages with the
// games.
const std::string markBefore = "15000.000000\n";
const std::string markAfter = "15330.250000\n";

// The update pass as the driver makes it: each game read, its daynums shifted
// and staged in a temporary file, then the mark's new value beside it; then
// the barrier, the checks, the commit record and the renames of all of them
// at once.
Trace traceOfTheUpdatePass(const fs::path& directory) {
    putOldGames(directory);
    testing::writeFile(directory / markFileName, markBefore);
    const Real6 shift = wideToReal6(campaign::shiftQuarters / 4.0L);
    InDirectory inside(directory);
    TraceRecorder recorder(directory);
    platform::DirectoryLocks locks;
    transaction::Update update{platform::handleCeiling(), locks};
    for (const auto& g : tenGames()) {
        ReadGame read = readGameFileAsRun(gameDataFileName(static_cast<std::int16_t>(g.number)));
        GameRecord& game = read.game;
        game.gameDaynum = wideToReal6(real6ToWide(game.gameDaynum) + real6ToWide(shift));
        for (int p = 1; p <= GameRecord::players; ++p)
            game.playerDaynum[p] =
                wideToReal6(real6ToWide(game.playerDaynum[p]) + real6ToWide(shift));
        stageGame(update, gameDataFileName(static_cast<std::int16_t>(g.number)), game, read.source);
    }
    if (update.stageOwnFile(markFileName, markAfter, std::nullopt))
        throw std::runtime_error("mark");
    prepareStagedGames(update);
    commitStagedGames(update);
    releaseAfterCommit();
    return recorder.finish();
}

// The next run's own recovery, as run() calls it right after the lock. A
// failure stop it makes is a RunEnd, which the explorer counts against it.
void theNextRunsRecovery(const fs::path&) {
    {
        platform::DirectoryLocks locks;
        recoverUnfinishedUpdate(locks);
    }
}

TEST(CrashExplorer, PassesTheUpdatePassWithItsRecovery) {
    ScratchDirectory scratch("chronofix-update");
    Trace trace = traceOfTheUpdatePass(scratch.path());
    for (const auto& g : tenGames())
        ASSERT_EQ(trace.final.at(campaign::dataName(g.number)), g.shifted());
    ASSERT_EQ(trace.final.at(markFileName), markAfter);
    ASSERT_EQ(trace.final.size(), 11u);

    // Each temporary file's last flush is a full fsync after its last
    // write (its mode is set in between), and the journal's creation comes
    // after every one of them.
    std::map<FileId, std::size_t> lastContent;
    std::map<FileId, std::size_t> lastFlush;
    std::size_t journalCreated = 0;
    for (std::size_t i = 0; i < trace.ops.size(); ++i) {
        const FileOp& op = trace.ops[i];
        if (op.kind == OpKind::content) lastContent[op.file] = i;
        if (op.kind == OpKind::flushFile && op.call.starts_with("fsync ")) lastFlush[op.file] = i;
        if (op.kind == OpKind::create && op.name == commitRecordName) journalCreated = i;
    }
    for (const FileOp& op : trace.ops) {
        if (op.kind != OpKind::create || !isReplacementTemporary(op.name)) continue;
        ASSERT_TRUE(lastFlush.count(op.file)) << op.name << " never flushed with fsync";
        EXPECT_LT(lastContent[op.file], lastFlush[op.file]) << op.name;
        EXPECT_LT(lastFlush[op.file], journalCreated) << op.name;
    }

    Exploration e = explore(trace, theNextRunsRecovery);
    report("the update pass", e);
    EXPECT_EQ(e.statesFailing, 0);
    EXPECT_GT(e.statesExplored, 1000);
}

// Without its recovery the same trace leaves stray files and mixed sets: the
// explorer sees what the recovery is there for.
TEST(CrashExplorer, FindsTheUpdatePassWithoutItsRecoveryWanting) {
    ScratchDirectory scratch("chronofix-update");
    Exploration e = explore(traceOfTheUpdatePass(scratch.path()), [](const fs::path&) {});
    report("the update pass, no recovery", e);
    EXPECT_GT(e.count(Verdict::stray), 0);
    EXPECT_GT(e.count(Verdict::mixed), 0);
}

// ---- A restore --------------------------------------------------------------

// A restore of ten games, their record files and the mark from a backup made
// before a shift, into the directory as the shift left it (new files under
// the games' names, the record files gone, the mark moved): each file staged
// beside its name, the barrier, the journal, the renames.
Trace traceOfARestore(const fs::path& scratch) {
    const fs::path directory = scratch / "games";
    fs::create_directory(directory);
    putOldGames(directory);
    for (const auto& g : tenGames())
        testing::writeFile(directory / campaign::recordName(g.number), "record");
    testing::writeFile(directory / markFileName, markBefore);
    InDirectory inside(directory);
    keepBackup("../kept", findGameFiles(), false);
    for (const auto& g : tenGames()) {
        const fs::path game = directory / campaign::dataName(g.number);
        fs::remove(game);
        testing::writeFile(game, g.shifted());
        fs::remove(directory / campaign::recordName(g.number));
    }
    fs::remove(directory / markFileName);
    testing::writeFile(directory / markFileName, markAfter);
    TraceRecorder recorder(directory);
    {
        platform::DirectoryLocks locks;
        RestorePlan plan = checkRestore("../kept", findGameFiles());
        restoreBackup(plan, locks);
        releaseAfterCommit();
    }
    return recorder.finish();
}

TEST(CrashExplorer, PassesARestoreWithTheNextRunsRecovery) {
    ScratchDirectory scratch("chronofix-restore");
    Trace trace = traceOfARestore(scratch.path());
    for (const auto& g : tenGames()) {
        ASSERT_EQ(trace.final.at(campaign::dataName(g.number)), g.text());
        ASSERT_EQ(trace.final.at(campaign::recordName(g.number)), "record");
    }
    ASSERT_EQ(trace.final.at(markFileName), markBefore);
    ASSERT_EQ(trace.final.size(), 21u);

    Exploration e = explore(trace, theNextRunsRecovery);
    report("a restore", e);
    EXPECT_EQ(e.statesFailing, 0);
    EXPECT_GT(e.statesExplored, 1000);
    // Without the recovery the same states are wanting: the trace holds the
    // windows the journal is there for, absent record files among them.
    Exploration bare = explore(trace, [](const fs::path&) {});
    EXPECT_GT(bare.count(Verdict::stray), 0);
    EXPECT_GT(bare.count(Verdict::mixed), 0);
}

}  // namespace
}  // namespace chronofix::crash
