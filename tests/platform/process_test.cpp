// The process's standard output and its end, in a child whose fd 1 is a pipe.
#include "platform/process.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/seam.h"

namespace chronofix::platform {
namespace {

struct Outcome {
    int code = -1;
    std::string output;
};

Outcome inChild(const std::function<void()>& body) {
    std::fflush(nullptr);
    int out[2];
    if (::pipe(out) != 0) return {};
    pid_t child = ::fork();
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        body();
        ::_exit(77);
    }
    ::close(out[1]);
    Outcome o;
    char buffer[256];
    ssize_t n;
    while ((n = ::read(out[0], buffer, sizeof buffer)) > 0) o.output.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

TEST(Process, TheExitCodeIsTheLowByte) {
    const std::pair<int, int> cases[] = {{0, 0},     {2, 2},       {201, 201},
                                         {255, 255}, {0x1FF, 255}, {256, 0}};
    for (const auto& [given, expected] : cases) {
        int code = given;
        EXPECT_EQ(inChild([code] { exitProcess(code); }).code, expected) << code;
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
    EXPECT_EQ(o.code, 0) << "interrupted, then half, then the rest";
    EXPECT_EQ(o.output, "Runtime error 002 at 0000:0000.\r\n");
}

}  // namespace
}  // namespace chronofix::platform
