// The write lease as a question of whether another program holds a file open:
// asked of a file nobody holds, of one a second process holds open for
// reading or for writing, through the seam's faults, by the file's owner
// without root's CAP_LEASE and by someone else, and with a lease broken while
// the question is out.
#include "platform/lease.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/seam.h"
#include "tests/support/child_outcome.h"
#include "tests/support/file_holder.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::platform {
namespace {

namespace fs = std::filesystem;

constexpr uid_t nobody = 65534;

class Lease : public ::testing::Test {
  protected:
    void SetUp() override {
        std::ofstream(file_, std::ios::binary) << "game";
        ASSERT_FALSE(findRegular(file_.string(), found_));
    }
    void TearDown() override { setFaultHook({}); }

    HeldOpen ask() const {
        const LeaseQuestions questions;
        return heldOpenElsewhere(found_, questions);
    }

    testing::ScratchDirectory scratch_{"chronofix-lease"};
    fs::path file_ = scratch_.path() / "VNT05.DAT";
    FoundFile found_;
};

TEST_F(Lease, ASecondProcessThatHoldsTheFileOpenIsSeenUntilItLetsGo) {
    if (ask() == HeldOpen::unknown) GTEST_SKIP() << "this file system grants no leases";
    EXPECT_EQ(ask(), HeldOpen::no);
    for (int flags : {O_RDONLY, O_WRONLY, O_RDWR}) {
        SCOPED_TRACE(flags);
        testing::FileHolder holder(file_, flags);
        ASSERT_TRUE(holder.opened());
        EXPECT_EQ(ask(), HeldOpen::elsewhere);
        holder.release();
        // Asking took nothing away: the file is free again at once.
        EXPECT_EQ(ask(), HeldOpen::no);
    }
    // A file reached through a link is asked about where it is.
    const fs::path link = scratch_.path() / "VNT06.DAT";
    fs::create_symlink(file_, link);
    FoundFile linked;
    ASSERT_FALSE(findRegular(link.string(), linked));
    leaveDirectory(linked);
    testing::FileHolder holder(file_, O_RDONLY);
    const LeaseQuestions questions;
    EXPECT_EQ(heldOpenElsewhere(linked, questions), HeldOpen::elsewhere);
}

// The owner may ask without CAP_LEASE; anyone else cannot, and is told
// nothing against the file. Root gives up root in a child for both.
TEST_F(Lease, TheOwnerMayAskAndAnyoneElseIsToldNothing) {
    if (ask() == HeldOpen::unknown) GTEST_SKIP() << "this file system grants no leases";
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
    ASSERT_EQ(::chmod(scratch_.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(file_.c_str(), 0644), 0);
    auto askAs = [&](uid_t owner) {
        EXPECT_EQ(::chown(file_.c_str(), owner, 0), 0);
        return testing::runInChild([&] {
            if (::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(100);
            const HeldOpen alone = ask();
            testing::FileHolder holder(file_, O_RDONLY);
            const HeldOpen held = ask();
            ::_exit(static_cast<int>(alone) * 10 + static_cast<int>(held));
        });
    };
    EXPECT_EQ(askAs(nobody).exitCode,
              static_cast<int>(HeldOpen::no) * 10 + static_cast<int>(HeldOpen::elsewhere));
    EXPECT_EQ(askAs(0).exitCode,
              static_cast<int>(HeldOpen::unknown) * 10 + static_cast<int>(HeldOpen::unknown));
}

// What the seam makes of the calls: a file system without leases (EINVAL)
// or an open that fails tells nothing; a refused lease, or an open that would
// wait on another program's lease, is a file held elsewhere.
TEST_F(Lease, EveryAnswerOfTheSystemHasItsMeaning) {
    struct Case {
        Call call;
        int error;
        HeldOpen answer;
    };
    const Case cases[] = {
        {Call::lease, EINVAL, HeldOpen::unknown},   {Call::lease, EACCES, HeldOpen::unknown},
        {Call::lease, EAGAIN, HeldOpen::elsewhere}, {Call::probe, EACCES, HeldOpen::unknown},
        {Call::probe, EMFILE, HeldOpen::unknown},   {Call::probe, EWOULDBLOCK, HeldOpen::elsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(callName(c.call)) + " " + std::strerror(c.error));
        setFaultHook([&](Call call, const char*) {
            return call == c.call ? Fault::fail(c.error) : Fault::none();
        });
        resetCallCounts();
        EXPECT_EQ(ask(), c.answer);
        setFaultHook({});
        // The file is closed again however the question ended.
        EXPECT_EQ(callCounts()[Call::close], callCounts()[Call::probe] - (c.call == Call::probe));
    }
}

// Three calls a question, the lease given back by the close; a close that
// failed (here the seam's, which makes no call and leaves the handle open) is
// followed by the give-back, so that the run's own next open of the file,
// which would break a lease left and signal the run, goes through.
TEST_F(Lease, TheCloseGivesTheLeaseBackAndAFailedOneIsMadeGood) {
    if (ask() == HeldOpen::unknown) GTEST_SKIP() << "this file system grants no leases";
    resetCallCounts();
    EXPECT_EQ(ask(), HeldOpen::no);
    EXPECT_EQ(callCounts()[Call::probe] + callCounts()[Call::lease] + callCounts()[Call::close],
              3u);
    const int next = ::open("/dev/null", O_RDONLY);  // the handle the probe will get
    ASSERT_GE(next, 0);
    ::close(next);
    setFaultHook([](Call call, const char*) {
        return call == Call::close ? Fault::fail(EIO) : Fault::none();
    });
    EXPECT_EQ(ask(), HeldOpen::no);
    setFaultHook({});
    const int again = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(again, 0) << "a lease was left on the file";
    if (again >= 0) ::close(again);
    ::close(next);  // the handle the failed close left
}

// Through a handle the run keeps for its reading: the same answers, a lease
// granted given back at once, and the handle still open.
TEST_F(Lease, ThroughAKeptHandleTheLeaseIsGivenBackAndTheHandleStays) {
    if (ask() == HeldOpen::unknown) GTEST_SKIP() << "this file system grants no leases";
    const int kept = ::open(file_.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(kept, 0);
    const LeaseQuestions questions;
    resetCallCounts();
    EXPECT_EQ(heldOpenElsewhereThrough(kept, file_.string(), questions), HeldOpen::no);
    EXPECT_EQ(callCounts()[Call::lease], 2u);  // asked and given back
    EXPECT_EQ(callCounts()[Call::probe] + callCounts()[Call::close], 0u);
    const int again = ::open(file_.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(again, 0) << "a lease was left on the file";
    if (again >= 0) ::close(again);
    {
        testing::FileHolder holder(file_, O_RDONLY);
        ASSERT_TRUE(holder.opened());
        EXPECT_EQ(heldOpenElsewhereThrough(kept, file_.string(), questions), HeldOpen::elsewhere);
    }
    char first = 0;
    EXPECT_EQ(::pread(kept, &first, 1, 0), 1);
    EXPECT_EQ(first, 'g');
    ::close(kept);
}

// A lease broken while the questions are out signals the holder with SIGIO,
// which would end the run as a break: it is held and taken, and the signal's
// own action (here its default, which ends the process) is left as it was.
TEST_F(Lease, ALeaseBrokenDuringTheQuestionsEndsNothing) {
    const testing::ChildOutcome child = testing::runInChild([] {
        ::signal(SIGIO, SIG_DFL);
        {
            const LeaseQuestions questions;
            ::raise(SIGIO);
        }
        sigset_t mask;
        ::sigprocmask(SIG_SETMASK, nullptr, &mask);
        ::_exit(::sigismember(&mask, SIGIO) == 0 ? 0 : 1);
    });
    EXPECT_EQ(child.signal, 0);
    EXPECT_EQ(child.exitCode, 0);
}

}  // namespace
}  // namespace chronofix::platform
