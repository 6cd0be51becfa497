// The one path of every system call: the seam is asked first, a fault fails
// the call without making it, an interruption makes it again (or, for a call
// that has had its effect, ends it), and a failure names its errno and call.
// The write-all on top of it, and the table of call names.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <cerrno>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/seam.h"

namespace chronofix::platform {
namespace {

class SystemCall : public ::testing::Test {
  protected:
    void SetUp() override { resetCallCounts(); }
    void TearDown() override { setFaultHook({}); }
    // The faults the seam gives, one a call, then none.
    void faultsInTurn(std::vector<Fault> faults) {
        setFaultHook(
            [faults = std::move(faults), next = std::size_t{0}](Call, const char*) mutable {
                return next < faults.size() ? faults[next++] : Fault::none();
            });
    }
};

TEST_F(SystemCall, AFaultFailsTheCallWithoutMakingIt) {
    faultsInTurn({Fault::fail(EACCES)});
    int made = 0;
    CallResult result = systemCall(Call::unlink, "x", [&](Fault) { return long{++made}; });
    EXPECT_EQ(made, 0);
    EXPECT_EQ(result.value, -1);
    EXPECT_EQ(result.failure.error, EACCES);
    EXPECT_EQ(result.failure.call, Call::unlink);
    EXPECT_EQ(callCounts()[Call::unlink], 1u);
}

TEST_F(SystemCall, AnInterruptionMakesTheCallAgainThroughTheSeam) {
    struct Case {
        const char* what;
        Fault fault;          // from the seam on the first call
        int firstErrno;       // what the first real call fails with, 0: it succeeds
        std::uint64_t asked;  // calls the seam saw
        int made;             // real calls
    };
    const Case cases[] = {
        {"interrupted by a fault", Fault::fail(EINTR), 0, 2, 1},
        {"interrupted for real", Fault::none(), EINTR, 2, 2},
        {"no interruption", Fault::none(), 0, 1, 1},
    };
    for (const Case& c : cases) {
        resetCallCounts();
        faultsInTurn({c.fault});
        int made = 0;
        CallResult result = systemCall(Call::read, nullptr, [&](Fault) {
            if (++made == 1 && c.firstErrno != 0) {
                errno = c.firstErrno;
                return -1L;
            }
            return 42L;
        });
        EXPECT_FALSE(result.failure) << c.what;
        EXPECT_EQ(result.value, 42) << c.what;
        EXPECT_EQ(callCounts()[Call::read], c.asked) << c.what;
        EXPECT_EQ(made, c.made) << c.what;
    }
}

TEST_F(SystemCall, ACallThatHasHadItsEffectIsNotMadeAgainWhenInterrupted) {
    for (bool byFault : {true, false}) {
        resetCallCounts();
        faultsInTurn({byFault ? Fault::fail(EINTR) : Fault::none()});
        int made = 0;
        CallResult result = systemCall(
            Call::close, nullptr,
            [&](Fault) {
                ++made;
                errno = EINTR;
                return -1L;
            },
            OnInterrupt::done);
        EXPECT_FALSE(result.failure) << byFault;
        EXPECT_EQ(made, byFault ? 0 : 1);
        EXPECT_EQ(callCounts()[Call::close], 1u);
    }
}

TEST_F(SystemCall, ARealFailureReportsItsErrnoAndCall) {
    CallResult result = systemCall(Call::openRead, "/nonexistent/cfx", [](Fault) {
        return static_cast<long>(::open("/nonexistent/cfx", O_RDONLY));
    });
    EXPECT_EQ(result.value, -1);
    EXPECT_EQ(result.failure.error, ENOENT);
    EXPECT_EQ(result.failure.call, Call::openRead);
    EXPECT_TRUE(result.failure);
}

TEST_F(SystemCall, TheSeamSeesThePathOfTheCall) {
    std::vector<std::string> seen;
    setFaultHook([&](Call, const char* path) {
        seen.push_back(path != nullptr ? path : "(handle)");
        return Fault::none();
    });
    (void)systemCall(Call::status, "some/name", [](Fault) { return 0L; });
    (void)systemCall(Call::status, nullptr, [](Fault) { return 0L; });
    // The adapter for calls that take no fault, with a name and without.
    EXPECT_EQ(callOn(Call::status, std::string("other/name"), [] { return 7; }).value, 7);
    EXPECT_EQ(callOn(Call::status, [] { return 8; }).value, 8);
    EXPECT_EQ(seen, (std::vector<std::string>{"some/name", "(handle)", "other/name", "(handle)"}));
}

// A pipe: the write-all writes to one end, what arrived is read from the other.
struct Pipe {
    Pipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~Pipe() {
        for (int end : ends) {
            if (end != -1) ::close(end);
        }
    }
    int in() const { return ends[1]; }
    std::string arrived() {
        ::close(ends[1]);
        ends[1] = -1;
        std::string bytes;
        char chunk[64];
        for (ssize_t got; (got = ::read(ends[0], chunk, sizeof chunk)) > 0;)
            bytes.append(chunk, static_cast<std::size_t>(got));
        return bytes;
    }
    int ends[2] = {-1, -1};
};

using WriteAll = SystemCall;

TEST_F(WriteAll, EveryByteGoesOutThroughInterruptionsAndShortWrites) {
    struct Case {
        const char* what;
        std::vector<Fault> faults;
        std::uint64_t writes;
    };
    const Case cases[] = {
        {"one call", {}, 1},
        {"interrupted, then whole", {Fault::fail(EINTR)}, 2},
        // 7 bytes: 3, then 2 of 4, then 1 of 2, then the last one, halved or not.
        {"halved down to one byte", std::vector<Fault>(4, Fault::partialWrite()), 4},
    };
    for (const Case& c : cases) {
        resetCallCounts();
        faultsInTurn(c.faults);
        Pipe pipe;
        EXPECT_FALSE(writeAll(pipe.in(), "abcdefg", 7, "somewhere")) << c.what;
        EXPECT_EQ(pipe.arrived(), "abcdefg") << c.what;
        EXPECT_EQ(callCounts()[Call::write], c.writes) << c.what;
    }
}

TEST_F(WriteAll, StopsAtTheFirstFailure) {
    faultsInTurn({Fault::partialWrite(), Fault::fail(ENOSPC)});
    Pipe pipe;
    SystemError failure = writeAll(pipe.in(), "abcdef", 6, nullptr);
    EXPECT_EQ(failure.error, ENOSPC);
    EXPECT_EQ(failure.call, Call::write);
    EXPECT_EQ(pipe.arrived(), "abc");
    EXPECT_EQ(callCounts()[Call::write], 2u);
}

TEST_F(WriteAll, NothingToWriteMakesNoCall) {
    Pipe pipe;
    EXPECT_FALSE(writeAll(pipe.in(), "", 0, nullptr));
    EXPECT_EQ(callCounts()[Call::write], 0u);
}

TEST(CallNames, EveryCallHasOneNameThatLeadsBackToIt) {
    EXPECT_STREQ(callName(Call::openRead), "openRead");
    EXPECT_STREQ(callName(Call::syncDirectory), "syncDirectory");
    EXPECT_STREQ(callName(Call::link), "link");
    for (std::size_t i = 0; i < callNames.size(); ++i) {
        const auto call = static_cast<Call>(i);
        EXPECT_STREQ(callName(call), callNames[i]);
        EXPECT_EQ(callNamed(callNames[i]), call) << callNames[i];
        for (std::size_t j = 0; j < i; ++j) EXPECT_STRNE(callNames[j], callNames[i]);
    }
    EXPECT_STREQ(callName(Call::count), "?");
    for (const char* unknown : {"", "?", "Write", "writes", "open"}) {
        EXPECT_EQ(callNamed(unknown), std::nullopt) << unknown;
    }
}

}  // namespace
}  // namespace chronofix::platform
