// The process's standard output and its end, in a child whose fd 1 is a pipe.
#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/seam.h"
#include "tests/support/child_outcome.h"

namespace chronofix::platform {
namespace {

using Outcome = testing::ChildOutcome;

// The body is to end the process: one that returns shows as exit code 77.
Outcome inChild(const std::function<void()>& body) {
    return testing::runInChild(body, 77);
}

TEST(Process, TheExitCodeIsTheLowByte) {
    const std::pair<int, int> cases[] = {{0, 0},     {2, 2},       {201, 201},
                                         {255, 255}, {0x1FF, 255}, {256, 0}};
    for (const auto& [given, expected] : cases) {
        int code = given;
        EXPECT_EQ(inChild([code] { exitProcess(code); }).exitCode, expected) << code;
    }
}

TEST(Process, StandardOutputGetsEveryByteThroughInterruptionsAndShortWrites) {
    Outcome o = inChild([] {
        int call = 0;
        setFaultHook([&](Call c, const char*) {
            if (c != Call::write) return Fault::none();
            ++call;
            return call == 1   ? Fault::fail(EINTR)
                   : call == 2 ? Fault::partialWrite()
                               : Fault::none();
        });
        writeStandardOutput("Runtime error 002 at 0000:0000.\r\n", 33);
        exitProcess(callCounts()[Call::write] == 3 ? 0 : 1);
    });
    EXPECT_EQ(o.exitCode, 0) << "interrupted, then half, then the rest";
    EXPECT_EQ(o.output, "Runtime error 002 at 0000:0000.\r\n");
}

// A pipe whose reader has gone: the message is lost, but the process still
// ends with its exit code, and leaves SIGPIPE neither held nor pending.
TEST(Process, AStandardOutputWithNoReaderStillEndsWithTheExitCode) {
    EXPECT_EXIT(
        {
            int ends[2];
            if (::pipe(ends) != 0) ::_exit(1);
            ::close(ends[0]);
            ::dup2(ends[1], 1);
            ::signal(SIGPIPE, SIG_DFL);
            writeStandardOutput("Runtime error 002 at 0000:0000.\r\n", 33);
            sigset_t held;
            sigset_t pending;
            ::sigprocmask(SIG_BLOCK, nullptr, &held);
            ::sigpending(&pending);
            bool clean = !::sigismember(&held, SIGPIPE) && !::sigismember(&pending, SIGPIPE);
            exitProcess(clean ? 2 : 3);
        },
        ::testing::ExitedWithCode(2), "");
}

TEST(Process, StandardHandlesStartedClosedAreFilledWithTheNullDevice) {
    Outcome o = inChild([] {
        ::close(0);
        ::close(2);
        fillStandardHandles();
        struct stat null {};
        struct stat in {};
        struct stat err {};
        ::stat("/dev/null", &null);
        bool filled = ::fstat(0, &in) == 0 && ::fstat(2, &err) == 0 && in.st_rdev == null.st_rdev &&
                      err.st_rdev == null.st_rdev;
        // A file opened now cannot take a standard handle.
        int next = ::open("/dev/null", O_RDONLY);
        ::_exit(filled && next > 2 ? 0 : 1);
    });
    EXPECT_EQ(o.exitCode, 0);
}

}  // namespace
}  // namespace chronofix::platform
