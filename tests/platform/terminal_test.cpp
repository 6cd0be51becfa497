// The terminal's calls on a pipe in place of the terminal: every one passes
// the seam with the terminal's path, reads wait and tell a hang-up, writes
// get every byte out, and a failure names its errno and call.
#include "platform/terminal.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/seam.h"

namespace chronofix::platform {
namespace {

// Runs the terminal calls against a fresh pipe for each test, with ends[0] standing in for the
// keyboard and ends[1] for the screen. A hook on the seam logs each call with its path in seen,
// and gives back fault when the call is of the kind in failing. Tests set those two fields, call
// the function, then check its result, the bytes and the log. The last two tests cover a stalled
// write, on a socket pair of its own, and the settings calls, which a pipe refuses.
class Terminal : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(::pipe(ends), 0);
        resetCallCounts();
        // The call is logged before the fault is chosen, so failed calls appear in seen too. The
        // hook holds this, so TearDown must clear it before the fixture goes.
        setFaultHook([this](Call call, const char* path) {
            seen.push_back(std::string(callName(call)) + " " + (path != nullptr ? path : "-"));
            return call == failing ? fault : Fault::none();
        });
    }
    void TearDown() override {
        setFaultHook({});
        closeEnd(0);
        closeEnd(1);
    }
    void closeEnd(int which) {
        if (ends[which] != -1) ::close(ends[which]);
        // The -1 lets a test close an end early without TearDown closing that number a second
        // time.
        ends[which] = -1;
    }
    int ends[2] = {-1, -1};
    std::vector<std::string> seen;
    Call failing = Call::count;
    Fault fault;
};

TEST_F(Terminal, AReadAppendsWhatHasArrived) {
    ASSERT_EQ(::write(ends[1], "ab", 2), 2);
    std::string keys = "x";
    EXPECT_FALSE(readTerminal(ends[0], keys, -1));
    EXPECT_EQ(keys, "xab");
    EXPECT_EQ(seen, (std::vector<std::string>{"read /dev/tty"}));
}

TEST_F(Terminal, AWaitInWhichNothingComesIsNoFailure) {
    std::string keys;
    for (Fault interrupted : {Fault::none(), Fault::fail(EINTR)}) {
        failing = Call::read;
        fault = interrupted;
        EXPECT_FALSE(readTerminal(ends[0], keys, 10)) << interrupted.error;
        EXPECT_EQ(keys, "");
    }
    // Two rounds, one read each; a retry after EINTR would make it 3.
    EXPECT_EQ(callCounts()[Call::read], 2u) << "an interrupted wait is not waited again";
}

TEST_F(Terminal, AHangUpOrAFaultFailsTheRead) {
    failing = Call::read;
    fault = Fault::fail(EIO);
    ASSERT_EQ(::write(ends[1], "k", 1), 1);
    std::string keys;
    SystemError failure = readTerminal(ends[0], keys, 0);
    EXPECT_EQ(failure.error, EIO);
    EXPECT_EQ(failure.call, Call::read);
    EXPECT_EQ(keys, "") << "a failed call reads nothing";

    // With the fault off, the byte written earlier is still in the pipe, so the failed call took
    // nothing.
    failing = Call::count;
    ASSERT_FALSE(readTerminal(ends[0], keys, 0));
    EXPECT_EQ(keys, "k");
    closeEnd(1);
    failure = readTerminal(ends[0], keys, -1);
    EXPECT_EQ(failure.error, EIO) << "no writer left: hung up";
    EXPECT_EQ(failure.call, Call::read);
}

TEST_F(Terminal, AWriteGetsEveryByteOutThroughShortWrites) {
    failing = Call::write;
    fault = Fault::partialWrite();
    std::size_t written = 0;
    bool keyWaiting = false;
    EXPECT_FALSE(writeTerminal(ends[1], "hello", 5, written, keyWaiting));
    EXPECT_EQ(written, 5u);
    EXPECT_FALSE(keyWaiting);
    // With no writer left, the read below meets end of file instead of blocking if nothing was
    // written.
    closeEnd(1);
    char got[16] = {};
    EXPECT_EQ(::read(ends[0], got, sizeof got), 5);
    EXPECT_STREQ(got, "hello");
    // 5 bytes: 2, then 1 of 3, then 1 of 2, then the last one.
    EXPECT_EQ(seen, std::vector<std::string>(4, "write /dev/tty"));
}

// A terminal that takes no more output holds the write only until a key
// arrives: the write then gives back how far it got.
TEST(TerminalStalled, AWriteThatCannotGoOnEndsWhenAKeyArrives) {
    int pair[2];
    // One end of a socket pair both takes output and delivers input, as a terminal does; a pipe
    // end goes one way only.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    ::fcntl(pair[0], F_SETFL, ::fcntl(pair[0], F_GETFL) | O_NONBLOCK);
    const std::string block(4096, 'x');
    // Nobody reads pair[1], so the buffer fills until the non-blocking write returns -1.
    while (::write(pair[0], block.data(), block.size()) > 0) {
    }
    std::thread typist([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        (void)!::write(pair[1], "\x03", 1);
    });
    std::size_t written = 0;
    bool keyWaiting = false;
    EXPECT_FALSE(writeTerminal(pair[0], block.data(), block.size(), written, keyWaiting));
    typist.join();
    EXPECT_TRUE(keyWaiting);
    EXPECT_LT(written, block.size());
    std::string keys;
    // The write only reported the key; it is still there to be read.
    EXPECT_FALSE(readTerminal(pair[0], keys, 0));
    EXPECT_EQ(keys, "\x03");
    ::close(pair[0]);
    ::close(pair[1]);
}

TEST_F(Terminal, SettingsOfWhatIsNoTerminalFailAsAStatusCall) {
    TerminalState settings;
    SystemError failure = terminalSettings(ends[0], settings);
    EXPECT_EQ(failure.error, ENOTTY);
    EXPECT_EQ(failure.call, Call::status);
    failure = applyTerminalSettings(ends[0], settings);
    EXPECT_EQ(failure.error, ENOTTY);
    // Starting from -1 shows that a failed call sets both sizes to 0.
    int columns = -1;
    int rows = -1;
    failure = terminalSize(ends[0], columns, rows);
    EXPECT_EQ(failure.error, ENOTTY);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(seen, std::vector<std::string>(3, "status /dev/tty"));
}

}  // namespace
}  // namespace chronofix::platform
