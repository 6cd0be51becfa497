// The journal lies in a directory that others may write: the runs that find
// one, as a sysop and as a hostile user of a shared machine would make them.
// A run cut short among its renames leaves a real journal; then the directory
// is changed the way a door, a sysop restoring a backup, or a user who may
// write the directory would change it, and the next run must never overwrite
// a change, never do for anyone what he could not do by hand, and always say
// what it found in one line with every name escaped.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "transaction/journal.h"
#include "tests/campaign/campaign_games.h"
#include "tests/support/detached_run.h"
#include "tests/support/directory_snapshot.h"
#include "tests/support/file_bytes.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::campaign {
namespace {

namespace fs = std::filesystem;
using testing::DetachedOutcome;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr uid_t gameUser = 4711;
constexpr gid_t gameGroup = 4711;
constexpr uid_t otherUser = 4713;
constexpr gid_t otherGroup = 4713;
constexpr const char* setpriv = "/usr/bin/setpriv";
constexpr int refusedExit = 74;
constexpr const char* record = ".chronofix-commit";

struct RunAs {
    uid_t user;
    gid_t group;
};

bool asRoot() {
    return ::geteuid() == 0 && fs::exists(setpriv);
}

std::string checksum(const std::string& bytes) {
    platform::Checksum sum;
    sum.add(bytes.data(), bytes.size());
    return std::to_string(sum.value());
}

class JournalTrust : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir_);
        for (int n : {1, 2, 3, 4, 5}) games_.push_back(makeGame(n));
        for (const CampaignGame& g : games_) testing::writeFile(game(g.number), g.text());
    }

    fs::path game(int n) const { return dir_ / dataName(n); }

    DetachedOutcome run(const std::vector<std::string>& arguments, const std::string& faults = "",
                        const std::optional<RunAs>& as = std::nullopt,
                        const fs::path& where = {}) const {
        std::vector<std::pair<std::string, std::string>> environment{
            {"CHRONOFIX_TEST_CLOCK", "2026-12-22 06:00:00.00"}};
        if (!faults.empty()) environment.emplace_back("CHRONOFIX_TEST_FAULTS", faults);
        const fs::path directory = where.empty() ? dir_ : where;
        if (!as)
            return testing::runDetached(CHRONOFIX_TESTBUILD, arguments, directory, environment);
        std::vector<std::string> words{"--reuid=" + std::to_string(as->user),
                                       "--regid=" + std::to_string(as->group), "--clear-groups",
                                       CHRONOFIX_TESTBUILD};
        words.insert(words.end(), arguments.begin(), arguments.end());
        return testing::runDetached(setpriv, words, directory, environment);
    }

    DetachedOutcome shift(const std::string& faults = "",
                          const std::optional<RunAs>& as = std::nullopt) const {
        return run({"--add", shiftTyped, "--yes"}, faults, as);
    }

    // A run whose second rename fails: game 1 shifted, the journal and the
    // temporary files of games 2 to 5 left for the next run.
    void cutShortAfterTheFirstRename() {
        DetachedOutcome o = shift("rename:2:EIO:.chronofix");
        ASSERT_EQ(o.code, 162) << o.err;
        ASSERT_TRUE(fs::exists(dir_ / record));
        ASSERT_EQ(testing::readFile(game(1)), games_[0].shifted());
        for (int n = 2; n <= 5; ++n) ASSERT_EQ(testing::readFile(game(n)), games_[n - 1].text());
    }

    std::map<std::string, std::string> snapshot() const { return testing::directorySnapshot(dir_); }

    // One line on standard error (a refusal may follow the line that an
    // update is pending), with no control byte in it.
    static void expectOneEscapedRefusal(const DetachedOutcome& o, const std::string& says) {
        EXPECT_EQ(o.code, refusedExit) << o.err;
        EXPECT_THAT(o.err, HasSubstr(says));
        EXPECT_EQ(o.err.find('\x1b'), std::string::npos);
        const std::string last = o.err.substr(o.err.rfind('\n', o.err.size() - 2) + 1);
        EXPECT_THAT(last, HasSubstr("nothing was changed")) << o.err;
    }

    testing::ScratchDirectory scratch_{"chronofix-journal"};
    fs::path dir_ = scratch_.path() / "games";
    std::vector<CampaignGame> games_;
};

// The door wrote a game anew after the crash, or the sysop removed one: the
// next run renames nothing, says which game and why, and offers no remedy
// that would leave some games shifted and others not.
TEST_F(JournalTrust, AGameChangedOrRemovedSinceTheCrashIsNeverOverwritten) {
    struct Case {
        const char* what;
        bool removed;
        const char* says;
    };
    const Case cases[] = {
        {"the door wrote game 4", false, "'VNT04.DAT' was changed since"},
        {"the sysop removed game 4", true, "'VNT04.DAT' was removed since"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(dir_);
        SetUp();
        cutShortAfterTheFirstRename();
        if (c.removed) {
            fs::remove(game(4));
        } else {
            testing::writeFile(game(4), games_[3].text(4 * 3));  // a later turn
        }
        const auto before = snapshot();
        DetachedOutcome o = shift();
        expectOneEscapedRefusal(o, c.says);
        EXPECT_THAT(o.err, Not(HasSubstr("not whole")));
        EXPECT_THAT(o.err, HasSubstr("put every game back from a backup"));
        EXPECT_EQ(snapshot(), before) << "nothing renamed, nothing removed";
        EXPECT_EQ(o.out, "") << "refused before the banner";
    }
}

// Every check that ends a run with nothing touched comes before the
// recovery: a run with no terminal, a case clash, a refused ownership rename
// nothing, and say that an update is pending.
TEST_F(JournalTrust, ARefusedRunLeavesAPendingUpdateAsItIs) {
    // Open to all, so that another user may take the lock and be refused
    // for the ownership.
    if (asRoot()) {
        ASSERT_EQ(::chmod(dir_.c_str(), 0777), 0);
    }
    cutShortAfterTheFirstRename();
    const auto before = snapshot();
    DetachedOutcome noTerminal = run({});
    EXPECT_EQ(noTerminal.code, 1) << noTerminal.err;
    EXPECT_THAT(noTerminal.err, HasSubstr("pending here ('.chronofix-commit')"));
    EXPECT_EQ(snapshot(), before);

    fs::copy_file(game(3), dir_ / "vnt03.dat");
    auto withClash = snapshot();
    DetachedOutcome clash = shift();
    EXPECT_EQ(clash.code, 65) << clash.err;
    EXPECT_THAT(clash.err, HasSubstr("pending here"));
    EXPECT_EQ(snapshot(), withClash);
    fs::remove(dir_ / "vnt03.dat");

    if (asRoot()) {
        ASSERT_EQ(::chown(game(2).c_str(), gameUser, gameGroup), 0);
        ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
        DetachedOutcome refused = shift("", RunAs{otherUser, otherGroup});
        EXPECT_EQ(refused.code, 78) << refused.err;
        EXPECT_THAT(refused.err, HasSubstr("pending here"));
        EXPECT_EQ(snapshot(), before);
        // Back to the owner its temporary file was made for.
        ASSERT_EQ(::chown(game(2).c_str(), 0, 0), 0);
    }

    DetachedOutcome finished = shift();
    EXPECT_EQ(finished.code, 0) << finished.err;
    EXPECT_THAT(finished.err, HasSubstr("finished the update of 5 games"));
}

// A sticky directory the game account may write, games it may not replace:
// a journal and a temporary file it planted, of the right size and checksum,
// make the root run rename nothing.
TEST_F(JournalTrust, APlantedJournalNeverReplacesAGameItsWriterCouldNotReplace) {
    if (!asRoot()) GTEST_SKIP() << "the planting user is made by becoming him as root";
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
    const std::string planted = games_[0].text(4 * 1000);
    const std::string temporary = ".VNT01.DAT.chronofix-0123456789ab";
    const std::string text = transaction::journalText(
        {{temporary,
          "VNT01.DAT",
          planted.size(),
          std::stoull(checksum(planted)),
          {games_[0].text().size(), std::stoull(checksum(games_[0].text()))}}});
    // Written as the game account, the files its own.
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(gameGroup) != 0 || ::setuid(gameUser) != 0) ::_exit(3);
        testing::writeFile(dir_ / temporary, planted);
        ::chmod((dir_ / temporary).c_str(), 0644);
        testing::writeFile(dir_ / record, text);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(::chmod(game(1).c_str(), 0644), 0);
    const auto before = snapshot();
    DetachedOutcome o = shift();
    expectOneEscapedRefusal(o, "belongs to 4711");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(testing::readFile(game(1)), games_[0].text());

    // The record made root's own by the sysop: the temporary file is still
    // none a run of ours makes for a game of root's.
    ASSERT_EQ(::chown((dir_ / record).c_str(), 0, 0), 0);
    o = shift();
    expectOneEscapedRefusal(o, "not a regular file with the owner, group and mode of the game");
    EXPECT_EQ(testing::readFile(game(1)), games_[0].text());
}

// A restore's record may put back a file of any owner and mode, so only the
// run's own user or root is trusted to have written one: the game account's,
// listing its own setuid file over root's game and over a record file
// absent now, renames nothing.
TEST_F(JournalTrust, APlantedRestoreRecordIsTrustedOnlyFromRootOrTheRunsUser) {
    if (!asRoot()) GTEST_SKIP() << "the planting user is made by becoming him as root";
    ASSERT_EQ(::chmod(dir_.c_str(), 01777), 0);
    ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
    const std::string planted = games_[0].text(4 * 1000);
    const std::string gameTemporary = ".VNT01.DAT.chronofix-0123456789ab";
    const std::string recordTemporary = ".VNT01.REC.chronofix-0123456789ab";
    auto entry = [&](const std::string& temporary, const char* name, bool absent) {
        transaction::JournalEntry e{
            temporary,
            name,
            planted.size(),
            std::stoull(checksum(planted)),
            {games_[0].text().size(), std::stoull(checksum(games_[0].text()))}};
        e.restored = true;
        e.originalAbsent = absent;
        e.owner = gameUser;
        e.group = gameGroup;
        e.mode = 04755;
        return e;
    };
    const std::string text = transaction::journalText(
        {entry(gameTemporary, "VNT01.DAT", false), entry(recordTemporary, "VNT01.REC", true)});
    const pid_t child = ::fork();
    if (child == 0) {
        if (::setgid(gameGroup) != 0 || ::setuid(gameUser) != 0) ::_exit(3);
        for (const std::string& temporary : {gameTemporary, recordTemporary}) {
            testing::writeFile(dir_ / temporary, planted);
            ::chmod((dir_ / temporary).c_str(), 04755);
        }
        testing::writeFile(dir_ / record, text);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    const auto before = snapshot();
    DetachedOutcome o = shift();
    expectOneEscapedRefusal(o, "belongs to 4711");
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(testing::readFile(game(1)), games_[0].text());
    EXPECT_FALSE(fs::exists(dir_ / "VNT01.REC"));
}

// Odd things under the journal's name are refused with one line naming it;
// odd things under a temporary file's name are no file of ours and block
// nothing.
TEST_F(JournalTrust, OddThingsUnderOurNamesAreNamedOrPassedOver) {
    fs::create_directory(dir_ / record);
    DetachedOutcome o = shift();
    expectOneEscapedRefusal(o, "'.chronofix-commit' is no commit record Chronofix writes");
    fs::remove(dir_ / record);

    fs::create_symlink("/etc/passwd", dir_ / record);
    o = shift();
    expectOneEscapedRefusal(o, "'.chronofix-commit' is no commit record Chronofix writes");
    fs::remove(dir_ / record);

    // Sparse, far larger than any record: refused without reading it.
    {
        const int fd = ::open((dir_ / record).c_str(), O_CREAT | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, 3LL << 30), 0);
        ::close(fd);
    }
    o = shift();
    expectOneEscapedRefusal(o, "larger than any record");
    fs::remove(dir_ / record);

    fs::create_directory(dir_ / ".VNT01.DAT.chronofix-0123456789ab");
    fs::create_symlink("VNT02.DAT", dir_ / ".VNT02.DAT.chronofix-0123456789ab");
    o = shift();
    EXPECT_EQ(o.code, 0) << o.err;
    for (const CampaignGame& g : games_) EXPECT_EQ(testing::readFile(game(g.number)), g.shifted());
    EXPECT_TRUE(fs::is_directory(dir_ / ".VNT01.DAT.chronofix-0123456789ab"));
}

// Names from the journal reach the terminal escaped: a planted record cannot
// send a title, a clear screen or a fake line to the sysop's terminal.
TEST_F(JournalTrust, NamesFromTheJournalAreEscaped) {
    const std::string hostile = ".VNT01.DAT.chronofix-\x1b]0;pwned\x07\x1b[2J";
    testing::writeFile(
        dir_ / record,
        transaction::journalText({{hostile, "VNT01.DAT\x1b[2JAll games verified OK", 1, 1, {1, 1}}}));
    DetachedOutcome o = shift();
    expectOneEscapedRefusal(o, "\\x1b");
    EXPECT_EQ(o.err.find('\x07'), std::string::npos);
}

// --report says that an update is pending and what the next run will do.
TEST_F(JournalTrust, TheReportNamesAPendingUpdate) {
    DetachedOutcome none = run({"--report"});
    EXPECT_EQ(none.code, 0) << none.err;
    EXPECT_THAT(none.out, Not(HasSubstr("pending")));

    cutShortAfterTheFirstRename();
    const auto before = snapshot();
    DetachedOutcome pending = run({"--report"});
    EXPECT_EQ(pending.code, 0) << pending.err;
    EXPECT_THAT(pending.out, HasSubstr("An update that an earlier run left unfinished is pending"));
    EXPECT_THAT(pending.out, HasSubstr("the next run will first finish it (4 of its 5 renames"));
    EXPECT_EQ(snapshot(), before) << "a report changes nothing";

    testing::writeFile(game(4), "the door's\r\n");
    DetachedOutcome refusing = run({"--report"});
    EXPECT_THAT(refusing.out, HasSubstr("the next run will change nothing and refuse"));
    // In 80 columns, as the rest of the report.
    for (const std::string& shown : {pending.out, refusing.out}) {
        std::istringstream lines(shown);
        for (std::string text; std::getline(lines, text);) EXPECT_LE(text.size(), 79u) << text;
    }
}

// A user who may only read the directory cannot hold the lock: his lock of
// the directory, or of the lock file, holds no run back.
TEST_F(JournalTrust, AReaderCannotBlockARun) {
    if (!asRoot()) GTEST_SKIP() << "the reader is made by becoming him as root";
    ASSERT_EQ(shift().code, 0);  // the lock file is there now
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t reader = ::fork();
    if (reader == 0) {
        if (::setgid(otherGroup) != 0 || ::setuid(otherUser) != 0) ::_exit(3);
        const int directory = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        if (directory < 0 || ::flock(directory, LOCK_EX | LOCK_NB) != 0) ::_exit(4);
        const int lock = ::open((dir_ / platform::lockFileName).c_str(), O_RDONLY);
        if (lock >= 0) (void)::flock(lock, LOCK_EX | LOCK_NB);
        const char byte = lock >= 0 ? 'r' : 'n';
        if (::write(ready[1], &byte, 1) != 1) ::_exit(5);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'n') << "the lock file must not be open to a reader";
    DetachedOutcome o = shift();
    EXPECT_EQ(o.code, 0) << o.err;
    ::kill(reader, SIGKILL);
    ::waitpid(reader, nullptr, 0);
    ::close(ready[0]);
}

// Game 3 is a link into another game directory B. A run's temporary file for
// it lies in B, so the run holds B's lock: a run in B meanwhile is refused
// and removes nothing, and the update ends whole.
TEST_F(JournalTrust, ARunInAnotherDirectoryCannotBreakALiveUpdate) {
    const fs::path other = scratch_.path() / "other";
    fs::create_directory(other);
    fs::rename(game(3), other / dataName(3));
    fs::create_symlink(other / dataName(3), game(3));
    // The barrier held back for a second, long enough for the run in B.
    auto first =
        std::async(std::launch::async, [&] { return shift("fsync:1:delay1000:.chronofix"); });
    bool staged = false;
    for (int i = 0; i < 200 && !staged; ++i) {
        for (const auto& e : fs::directory_iterator(other))
            staged = staged || e.path().filename().string().starts_with(".VNT03.DAT.chronofix-");
        if (!staged) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(staged);
    DetachedOutcome inOther = run({}, "", std::nullopt, other);
    EXPECT_EQ(inOther.code, 75) << inOther.err;
    DetachedOutcome o = first.get();
    EXPECT_EQ(o.code, 0) << o.err;
    for (const CampaignGame& g : games_) EXPECT_EQ(testing::readFile(game(g.number)), g.shifted());
    EXPECT_TRUE(fs::is_symlink(game(3)));
}

// The games' owner shifts setuid and setgid games: their mode survives the
// writes (which, without CAP_FSETID, clear those bits); a root run keeps a
// file capability (which every write clears).
TEST_F(JournalTrust, SetuidSetgidAndCapabilitiesSurviveARun) {
    if (!asRoot()) GTEST_SKIP() << "the games' owner is made by becoming him as root";
    for (const CampaignGame& g : games_) {
        ASSERT_EQ(::chown(game(g.number).c_str(), gameUser, gameGroup), 0);
    }
    ASSERT_EQ(::chmod(game(1).c_str(), 02755), 0);
    ASSERT_EQ(::chmod(game(2).c_str(), 04755), 0);
    ASSERT_EQ(::chown(dir_.c_str(), gameUser, gameGroup), 0);
    ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
    DetachedOutcome o = shift("", RunAs{gameUser, gameGroup});
    ASSERT_EQ(o.code, 0) << o.err;
    struct stat info {};
    ASSERT_EQ(::stat(game(1).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 02755u);
    ASSERT_EQ(::stat(game(2).c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 04755u);
    EXPECT_EQ(testing::readFile(game(1)), games_[0].shifted());

    // A file capability: version 2, effective, CAP_NET_BIND_SERVICE.
    const unsigned char capability[20] = {0x01, 0x00, 0x00, 0x02, 0x00, 0x04};
    if (::setxattr(game(3).c_str(), "security.capability", capability, sizeof capability, 0) != 0)
        GTEST_SKIP() << "the file system holds no file capability";
    o = shift();
    ASSERT_EQ(o.code, 0) << o.err;
    unsigned char held[20] = {};
    EXPECT_EQ(::getxattr(game(3).c_str(), "security.capability", held, sizeof held),
              static_cast<ssize_t>(sizeof capability));
    EXPECT_EQ(std::string(held, held + sizeof held),
              std::string(capability, capability + sizeof capability));
}

}  // namespace
}  // namespace chronofix::campaign
