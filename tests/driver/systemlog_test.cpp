// The line a run leaves in the system log: sent as one datagram to a socket
// that stands in for /dev/log (the test build's CHRONOFIX_TEST_LOG), in the
// form syslog(3) sends, ident chronofix, facility user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/driver/game_fixture.h"
#include "tests/support/detached_run.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;

// A bound datagram socket; lines() takes what arrived, waiting a little for
// the first.
class LogSocket {
  public:
    explicit LogSocket(const fs::path& path) : path_(path) {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un at{};
        at.sun_family = AF_UNIX;
        std::strncpy(at.sun_path, path.c_str(), sizeof at.sun_path - 1);
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    }
    ~LogSocket() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool bound() const { return bound_; }

    // Every datagram that arrived; the run has ended, so all of them are here.
    std::vector<std::string> lines() const {
        std::vector<std::string> got;
        char buffer[2048];
        for (ssize_t n; (n = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
            got.emplace_back(buffer, static_cast<std::size_t>(n));
        }
        return got;
    }

  private:
    fs::path path_;
    int fd_ = -1;
    bool bound_ = false;
};

class SystemLog : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir_);
        GameFixture two;
        two.gameDaynum = daynumText(9601);  // 2400.25
        writeFile(dir_ / "VNT02.DAT", two.text());
        writeFile(dir_ / "VNT05.DAT", two.text());
        writeFile(dir_ / "VNT02.REC", "record");
        writeFile(dir_ / "VNT09.REC", "record");
        ASSERT_TRUE(log_.bound());
    }

    DetachedOutcome run(const std::vector<std::string>& arguments, const std::string& faults = "") {
        return runDetached(CHRONOFIX_TESTBUILD, arguments, dir_,
                           {{"CHRONOFIX_TEST_CLOCK", "2026-12-22 06:00:00.00"},
                            {"CHRONOFIX_TEST_LOG", (scratch_.path() / "log").string()},
                            {"CHRONOFIX_TEST_FAULTS", faults}});
    }

    // The directory as the log names it: quoted, resolved.
    std::string quotedDirectory() const { return "'" + fs::canonical(dir_).string() + "'"; }

    ScratchDirectory scratch_{"chronofix-log"};
    fs::path dir_ = scratch_.path() / "games";
    LogSocket log_{scratch_.path() / "log"};
};

std::string escapedForRegex(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (std::strchr(".[]{}()\\*+?|^$", c) != nullptr) out += '\\';
        out += c;
    }
    return out;
}

TEST_F(SystemLog, AShiftSendsOneLineNamingTheDirectoryAndTheDays) {
    DetachedOutcome o = run({"--add", "3", "--yes"});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<std::string> lines = log_.lines();
    ASSERT_EQ(lines.size(), 1u);
    // <13>: facility user, level notice.
    EXPECT_THAT(lines[0],
                MatchesRegex("<13>chronofix\\[[0-9]+\\]: " + escapedForRegex(quotedDirectory()) +
                             ": 3\\.0000 days added to 2 games, 2 record files "
                             "removed, exit 0"));
}

// A restore leaves its own line: how many games, from where; one refused
// before the question changes nothing and logs nothing.
TEST_F(SystemLog, ARestoreSendsOneLineNamingTheBackup) {
    const fs::path kept = scratch_.path() / "kept";
    ASSERT_EQ(run({"--backup", kept.string(), "--add", "3", "--yes"}).code, 0);
    ASSERT_EQ(log_.lines().size(), 1u);
    writeFile(dir_ / "VNT07.DAT", readFile(dir_ / "VNT05.DAT"));  // a game started since
    DetachedOutcome refused = run({"--restore", kept.string(), "--yes"});
    EXPECT_EQ(refused.code, 81) << refused.err;
    EXPECT_EQ(log_.lines().size(), 0u);
    fs::remove(dir_ / "VNT07.DAT");
    DetachedOutcome o = run({"--restore", kept.string(), "--yes"});
    ASSERT_EQ(o.code, 0) << o.err;
    const std::vector<std::string> lines = log_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0],
                MatchesRegex("<13>chronofix\\[[0-9]+\\]: " + escapedForRegex(quotedDirectory()) +
                             ": restored 2 games from " +
                             escapedForRegex("'" + kept.string() + "'") + ", exit 0"));
}

// A failure after the record files went is logged with its code, at the
// error level; runs that change nothing log nothing.
TEST_F(SystemLog, AFailureAfterAChangeIsLoggedAndANoChangeRunIsNot) {
    DetachedOutcome report = run({"--report"});
    EXPECT_EQ(report.code, 0) << report.err;
    DetachedOutcome noMark = run({"--add", "downtime", "--yes"});
    EXPECT_EQ(noMark.code, 69) << noMark.err;
    EXPECT_EQ(log_.lines().size(), 0u);

    writeFile(dir_ / "VNT05.DAT", "12x\r\n");  // game 5: failure 106, after VNT02.REC went
    DetachedOutcome failed = run({"--add", "3", "--yes"});
    ASSERT_EQ(failed.code, 106) << failed.err;
    const std::vector<std::string> lines = log_.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0],
                MatchesRegex("<11>chronofix\\[[0-9]+\\]: " + escapedForRegex(quotedDirectory()) +
                             ": no game shifted, 1 record file removed, exit 106"));
}

// A run cut short among its renames, then the run that finishes its update:
// each leaves its line.
TEST_F(SystemLog, AnUpdateFinishedByTheNextRunIsLogged) {
    DetachedOutcome cut = run({"--add", "3", "--yes"}, "rename:2:EIO");
    ASSERT_EQ(cut.code, 162) << cut.err;
    DetachedOutcome next = run({"--report"});
    EXPECT_EQ(next.code, 0) << next.err;
    DetachedOutcome finishing = run({"--add", "elapsed", "--yes"});
    EXPECT_EQ(finishing.code, 0) << finishing.err;
    const std::vector<std::string> lines = log_.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_THAT(lines[0], MatchesRegex(".*: the shift by 3\\.0000 days not finished, 2 record "
                                       "files removed, exit 162"));
    EXPECT_THAT(lines[1],
                MatchesRegex(".*: an earlier run's unfinished update finished, [0-9]+\\.0000 "
                             "days added to 2 games, 0 record files removed, exit 0"));
}

// A run that a signal ends after a change leaves its line too, sent by the
// handler, with the code the run ends with: 255 for a break, the shell's 128
// and the number for a death by a signal (a reader of the output gone).
TEST_F(SystemLog, ARunASignalEndsAfterAChangeIsLogged) {
    struct Case {
        const char* faults;  // the signal raised at the second record file's removal
        const char* exit;
    };
    const Case cases[] = {{"unlink:2:signal15", "exit 255"}, {"unlink:2:signal13", "exit 141"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.faults);
        writeFile(dir_ / "VNT02.REC", "record");
        writeFile(dir_ / "VNT09.REC", "record");
        (void)run({"--add", "3", "--yes"}, c.faults);
        const std::vector<std::string> lines = log_.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_THAT(lines[0], MatchesRegex("<11>chronofix\\[[0-9]+\\]: " +
                                           escapedForRegex(quotedDirectory()) +
                                           ": no game shifted, 1 record file removed, " + c.exit));
    }
}

}  // namespace
}  // namespace chronofix::testing
