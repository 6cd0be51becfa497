// What the store tests share: a game directory of their own as the current
// directory, a hand-made game data file in its canonical form, and a child
// process for runs that end through the failure stop.
#pragma once

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "runtime/runstop.h"
#include "runtime/textfile.h"
#include "platform/seam.h"

namespace chronofix::storetest {

namespace fs = std::filesystem;

// The 127 lines of a game as the writer puts them out: every daynum in the
// file form, every integer without padding. Territory t holds the value
// t * 37 mod 200 - 50 and belongs to player t mod 6 + 1.
inline std::vector<std::string> canonicalLines() {
    std::vector<std::string> lines = {"5", " 3.81775000000000E+0003"};
    const std::vector<std::vector<std::string>> players = {
        {"Alice", "T", " 3.28712345678732E+0003", "3", "-12", "0"},
        {"Bob the Builder", "F", " 2.40050000000000E+0003", "32767", "-32768", "7"},
        {"ABCDEFGHIJKLMNOPQ", "T", " 5.00000000000000E-0001", "1", "2", "3"},
        {"", "F", " 0.00000000000000E+0000", "0", "0", "0"},
        {"Eve", "T", "-1.25000000000000E+0001", "10", "20", "30"},
        {"Zed", "F", " 9.99990000000000E+0004", "-1", "-2", "-3"},
    };
    for (const auto& player : players) lines.insert(lines.end(), player.begin(), player.end());
    lines.push_back("255");
    for (int t = 1; t <= 42; ++t) {
        lines.push_back(std::to_string(t * 37 % 200 - 50));
        lines.push_back(std::to_string(t % 6 + 1));
    }
    lines.insert(lines.end(), {"NONE", "The End", "X", "-7"});
    return lines;
}

// Line numbers of the layout, counted from 1.
constexpr int gameDaynumLine = 2;
inline int playerLine(int player, int offset) {
    return 3 + 6 * (player - 1) + offset;
}
constexpr int firstClosingLine = 124;
constexpr int trailingLine = 127;

inline std::string joined(const std::vector<std::string>& lines, const std::string& end = "\r\n") {
    std::string bytes;
    for (const auto& line : lines) bytes += line + end;
    return bytes;
}

inline std::vector<std::string> firstLines(std::vector<std::string> lines, std::size_t count) {
    lines.resize(count);
    return lines;
}

// The exit code and everything written to standard output by `body`, run in
// a child; 77 when `body` returned without ending the run, 128 + the signal
// when a signal ended it.
struct ChildRun {
    int exitCode = -1;
    std::string output;
};

template <typename Body>
ChildRun runInChild(Body body) {
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0) std::abort();
    std::fflush(nullptr);
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        ::dup2(pipeEnds[1], 1);
        ::close(pipeEnds[1]);
        runToEnd([&body] {
            body();
            endRun(77);
        });
    }
    ::close(pipeEnds[1]);
    ChildRun run;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipeEnds[0], chunk, sizeof chunk)) > 0;)
        run.output.append(chunk, n);
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

// The failure message of the stop, with any place.
inline ::testing::Matcher<std::string> failureMessage(int number) {
    char digits[4];
    std::snprintf(digits, sizeof digits, "%03d", number);
    return ::testing::MatchesRegex(std::string("Runtime error ") + digits +
                                   " at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n");
}

// A directory of its own for each test, made the current directory, since the
// game files carry no directory part.
class GameDirectory : public ::testing::Test {
  protected:
    void SetUp() override {
        home_ = fs::current_path();
        std::string pattern = (fs::temp_directory_path() / "chronofix-store-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        directory_ = pattern;
        fs::current_path(directory_);
    }
    void TearDown() override {
        platform::setFaultHook({});
        (void)takeIoFailure();
        fs::current_path(home_);
        fs::remove_all(directory_);
    }

    static void put(const fs::path& name, const std::string& bytes) {
        std::ofstream(name, std::ios::binary) << bytes;
    }
    static std::string contents(const fs::path& name) {
        std::ifstream in(name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Every name in a directory (the current one by default), sorted.
    static std::vector<std::string> names(const fs::path& where = ".") {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator(where)) {
            found.push_back(entry.path().filename().string());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    const fs::path& directory() const { return directory_; }

  private:
    fs::path home_;
    fs::path directory_;
};

}  // namespace chronofix::storetest
