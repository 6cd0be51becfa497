// The step's own threads: every job done before wait() and the end give
// back, signals never taken on them, threads only after a slow first job,
// and the two uses, the barrier's flushes (announced to the seam in order
// from the caller's thread, the first failure in that order reported) and the
// files held across the removal of their last name (freed when the workers
// let go, never leaked).
#include "platform/workers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "platform/durability.h"
#include "platform/files.h"
#include "platform/seam.h"
#include "tests/support/child_outcome.h"
#include "tests/support/delete_path.h"
#include "tests/support/scratch_directory.h"

namespace chronofix::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

int openHandles() {
    int n = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++n;
    return n;
}

bool isOpen(Handle handle) {
    return ::fcntl(handle, F_GETFD) != -1;
}

TEST(Workers, EveryJobIsDoneBeforeWaitAndTheEndGiveBackAndOffTheCallersThread) {
    std::atomic<int> done{0};
    std::atomic<int> onCaller{0};
    const std::thread::id caller = std::this_thread::get_id();
    auto job = [&] {
        std::this_thread::sleep_for(2ms);
        if (std::this_thread::get_id() == caller) ++onCaller;
        ++done;
    };
    {
        Workers workers(4, Workers::Start::atOnce);
        for (int i = 0; i < 20; ++i) workers.post(job);
        workers.wait();
        EXPECT_EQ(done.load(), 20);
        for (int i = 0; i < 20; ++i) workers.post(job);
    }
    EXPECT_EQ(done.load(), 40) << "the end waits for the jobs posted after the last wait";
    EXPECT_EQ(onCaller.load(), 0);
    Workers none(0);
    none.post(job);
    EXPECT_EQ(done.load(), 41) << "no thread: done at once";
    EXPECT_EQ(onCaller.load(), 1);
    {
        Workers workers(4, Workers::Start::atOnce);
        workers.postAll(std::vector<std::function<void()>>(10, job));
        workers.wait();
        EXPECT_EQ(done.load(), 51) << "all of a batch";
    }
    EXPECT_EQ(onCaller.load(), 1);
}

TEST(Workers, AreAsManyAtOnceAsAskedAndNoMore) {
    std::atomic<int> now{0};
    std::atomic<int> most{0};
    Workers workers(3, Workers::Start::atOnce);
    for (int i = 0; i < 12; ++i) {
        workers.post([&] {
            int running = ++now;
            for (int seen = most; running > seen && !most.compare_exchange_weak(seen, running);) {
            }
            std::this_thread::sleep_for(5ms);
            --now;
        });
    }
    workers.wait();
    EXPECT_EQ(most.load(), 3);
}

// By default the first job is the trial: done on the caller's thread and
// timed, it decides whether the rest are worth a thread.
TEST(Workers, StartThreadsOnlyWhenTheFirstJobWasSlow) {
    const std::thread::id caller = std::this_thread::get_id();
    struct Case {
        const char* what;
        std::chrono::microseconds first;  // how long the first job waits
        bool batch;                       // posted with postAll, or one by one
        bool threads;                     // whether the later jobs go to threads
    };
    const Case cases[] = {
        {"a quick first job, one by one", 0us, false, false},
        {"a quick first job, in a batch", 0us, true, false},
        {"a slow first job, one by one", 4 * Workers::slowJob, false, true},
        {"a slow first job, in a batch", 4 * Workers::slowJob, true, true},
    };
    struct Seen {
        int done = 0;
        int onCaller = 0;
        bool mayUseThreads = false;
    };
    auto run = [&](const Case& c) {
        std::atomic<int> onCaller{0};
        std::atomic<int> done{0};
        auto job = [&] {
            if (std::this_thread::get_id() == caller) ++onCaller;
            std::this_thread::sleep_for(1ms);
            ++done;
        };
        auto first = [&] {
            if (c.first > 0us) std::this_thread::sleep_for(c.first);
            if (std::this_thread::get_id() == caller) ++onCaller;
            ++done;
        };
        Workers workers(4);
        EXPECT_TRUE(workers.mayUseThreads()) << c.what;
        if (c.batch) {
            std::vector<std::function<void()>> jobs(8, job);
            jobs.front() = first;
            workers.postAll(std::move(jobs));
        } else {
            workers.post(first);
            for (int i = 0; i < 7; ++i) workers.post(job);
        }
        workers.wait();
        return Seen{done.load(), onCaller.load(), workers.mayUseThreads()};
    };
    for (const Case& c : cases) {
        Seen seen = run(c);
        // A quick job can still be held up past slowJob by a busy machine
        // taking the processor away: it gets two more tries.
        for (int again = 0; !c.threads && seen.onCaller != 8 && again < 2; ++again) seen = run(c);
        EXPECT_EQ(seen.done, 8) << c.what;
        EXPECT_EQ(seen.onCaller, c.threads ? 1 : 8) << c.what;
        EXPECT_EQ(seen.mayUseThreads, c.threads) << c.what;
    }
}

// A user already at the limit of processes gets no thread: every job is
// done at once on the caller's thread. Root is not held to that limit, so
// the child runs as nobody.
TEST(Workers, WithoutAThreadToStartDoTheJobsThemselves) {
    testing::ChildOutcome outcome = testing::runInChild([] {
        const uid_t nobody = 65534;
        if (::getuid() == 0 && (::setgid(nobody) != 0 || ::setuid(nobody) != 0)) _exit(3);
        struct rlimit one {
            1, 1
        };
        if (::setrlimit(RLIMIT_NPROC, &one) != 0) _exit(4);
        const std::thread::id caller = std::this_thread::get_id();
        int onCaller = 0;
        {
            Workers workers(Workers::standardThreads, Workers::Start::atOnce);
            for (int i = 0; i < 3; ++i) {
                workers.post([&] { onCaller += std::this_thread::get_id() == caller ? 1 : 0; });
            }
            workers.postAll(std::vector<std::function<void()>>(
                2, [&] { onCaller += std::this_thread::get_id() == caller ? 1 : 0; }));
        }
        _exit(onCaller == 5 ? 0 : 5);
    });
    EXPECT_EQ(outcome.exitCode, 0) << "3, 4: the child could not be set up; 5: a job lost or "
                                      "done elsewhere";
}

std::atomic<int> usr1Taken{0};
std::atomic<bool> usr1OnCaller{false};
pthread_t callerThread;

void takeUsr1(int) {
    ++usr1Taken;
    usr1OnCaller = pthread_equal(pthread_self(), callerThread) != 0;
}

// A signal the run holds back must stay held while a job runs: the renames
// hold the break signals and free the originals on the workers meanwhile.
TEST(Workers, NeverTakeASignalTheRunHoldsBack) {
    testing::ChildOutcome outcome = testing::runInChild([] {
        callerThread = pthread_self();
        struct sigaction action {};
        action.sa_handler = takeUsr1;
        sigaction(SIGUSR1, &action, nullptr);
        sigset_t usr1;
        sigemptyset(&usr1);
        sigaddset(&usr1, SIGUSR1);
        sigprocmask(SIG_BLOCK, &usr1, nullptr);
        bool allBlocked = true;
        {
            Workers workers(2, Workers::Start::atOnce);
            workers.post([&] {
                sigset_t mask;
                pthread_sigmask(SIG_SETMASK, nullptr, &mask);
                for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1, SIGALRM, SIGTSTP, SIGWINCH})
                    allBlocked = allBlocked && sigismember(&mask, s) == 1;
                ::kill(::getpid(), SIGUSR1);
                std::this_thread::sleep_for(20ms);
            });
        }
        if (!allBlocked) _exit(3);
        if (usr1Taken != 0) _exit(4);
        sigprocmask(SIG_UNBLOCK, &usr1, nullptr);
        _exit(usr1Taken == 1 && usr1OnCaller ? 0 : 5);
    });
    EXPECT_EQ(outcome.exitCode, 0) << "3: a signal open on a worker, 4: taken while held, "
                                      "5: not taken on the caller's thread once released";
}

class OnWorkers : public ::testing::Test {
  protected:
    void SetUp() override { resetCallCounts(); }
    void TearDown() override { setFaultHook({}); }
    std::string path(const std::string& name) const { return (scratch.path() / name).string(); }
    std::vector<FileToFlush> openFiles(int count) {
        std::vector<FileToFlush> files;
        for (int i = 0; i < count; ++i) {
            std::string name = path("f" + std::to_string(i));
            Handle h = ::open(name.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
            (void)!::write(h, "data", 4);
            files.push_back({h, name});
        }
        return files;
    }
    void closeAll(const std::vector<FileToFlush>& files) {
        for (const FileToFlush& f : files) ::close(f.file);
    }
    testing::ScratchDirectory scratch{"cfx-workers"};
};

// Each file's writeback is started before its flush is announced, and the
// flushes go out in batches: the first file's flush is announced once a
// batch of writebacks has started, not only after the last of them.
TEST_F(OnWorkers, FlushesAreAnnouncedInOrderFromTheCallersThread) {
    std::vector<FileToFlush> files = openFiles(40);
    std::vector<std::string> announced;
    std::vector<std::string> started;
    bool elsewhere = false;
    bool flushedBeforeItsWriteback = false;
    std::size_t startedAtFirstFlush = 0;
    const std::thread::id caller = std::this_thread::get_id();
    setFaultHook([&](Call call, const char* p) {
        if (std::this_thread::get_id() != caller) elsewhere = true;
        if (call == Call::syncRange) started.push_back(p);
        if (call != Call::fsync) return Fault::none();
        if (announced.empty()) startedAtFirstFlush = started.size();
        announced.push_back(p);
        if (started.size() < announced.size() || started[announced.size() - 1] != p)
            flushedBeforeItsWriteback = true;
        return Fault::none();
    });
    // Threads from the first flush: a quick first one would leave the rest
    // to this thread, with no writeback started.
    Workers workers(Workers::standardThreads, Workers::Start::atOnce);
    std::size_t failedAt = 99;
    EXPECT_FALSE(flushEveryFile(files, workers, failedAt));
    setFaultHook({});
    std::vector<std::string> expected;
    for (const FileToFlush& f : files) expected.push_back(f.path);
    EXPECT_EQ(announced, expected);
    EXPECT_EQ(started, expected);
    EXPECT_FALSE(flushedBeforeItsWriteback);
    EXPECT_LT(startedAtFirstFlush, files.size());
    EXPECT_FALSE(elsewhere);
    closeAll(files);
}

TEST_F(OnWorkers, TheFirstFailureInTheOrderGivenIsTheOneReported) {
    std::vector<FileToFlush> files = openFiles(8);
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    struct Case {
        const char* what;
        std::vector<int> faultAt;  // index: the seam fails it with EIO
        int pipeAt;                // index flushed as a pipe, which no disk holds (EINVAL)
        std::size_t failedAt;
        int error;
        Call faulted = Call::fsync;  // the kind of call faultAt fails
    };
    const Case cases[] = {
        {"one injected", {5}, -1, 5, EIO},
        {"two injected", {6, 2}, -1, 2, EIO},
        {"a real failure on a worker", {}, 4, 4, EINVAL},
        {"a real one before an injected one", {7}, 3, 3, EINVAL},
        {"an interruption is announced again and flushed", {}, -1, files.size(), 0},
        {"a writeback that cannot start", {5}, -1, 5, EIO, Call::syncRange},
    };
    for (const Case& c : cases) {
        std::vector<FileToFlush> given = files;
        if (c.pipeAt >= 0) given[static_cast<std::size_t>(c.pipeAt)].file = pipeEnds[0];
        bool interrupted = false;
        setFaultHook([&](Call call, const char* p) {
            if (call == c.faulted) {
                for (int at : c.faultAt)
                    if (given[static_cast<std::size_t>(at)].path == p) return Fault::fail(EIO);
            }
            if (call != Call::fsync) return Fault::none();
            if (c.faultAt.empty() && c.pipeAt < 0 && !interrupted) {
                interrupted = true;
                return Fault::fail(EINTR);
            }
            return Fault::none();
        });
        resetCallCounts();
        // Threads from the first flush: a quick first one would leave the rest
        // to this thread, with no writeback started.
        Workers workers(Workers::standardThreads, Workers::Start::atOnce);
        std::size_t failedAt = 99;
        SystemError failure = flushEveryFile(given, workers, failedAt);
        setFaultHook({});
        EXPECT_EQ(failure.error, c.error) << c.what;
        if (c.error != 0) {
            EXPECT_EQ(failure.call, c.pipeAt >= 0 ? Call::fsync : c.faulted) << c.what;
            EXPECT_EQ(failedAt, c.failedAt) << c.what;
            // Nothing is started after a failure seen on this thread.
            if (c.pipeAt < 0) {
                EXPECT_EQ(callCounts()[Call::syncRange], c.faultAt.back() + 1u) << c.what;
            }
        } else {
            EXPECT_EQ(callCounts()[Call::fsync], files.size() + 1) << c.what;
        }
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    closeAll(files);
}

TEST_F(OnWorkers, AHeldFileOutlivesItsNameUntilTheWorkersLetGo) {
    std::ofstream(path("old")) << "old content";
    Workers workers;
    Handle held = holdFile(AT_FDCWD, path("old"), handleCeiling());
    ASSERT_NE(held, noHandle);
    ASSERT_EQ(::unlink(path("old").c_str()), 0);
    struct stat info {};
    ASSERT_EQ(::fstat(held, &info), 0);
    EXPECT_EQ(info.st_nlink, 0u) << "the file itself is still there, without a name";
    letGoLater(held, workers);
    workers.wait();
    EXPECT_FALSE(isOpen(held));
}

// Held handles pile up while the disk is slow; the run's own opens must
// still find one.
TEST_F(OnWorkers, HoldsStopAtHalfTheHandlesTheProcessMayOpen) {
    std::ofstream(path("kept")) << "x";
    testing::ChildOutcome outcome = testing::runInChild([this] {
        // Room for a few holds above what the test process has open.
        const auto ceiling = static_cast<rlim_t>(openHandles() + 8);
        struct rlimit limit {
            2 * ceiling, 2 * ceiling
        };
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) _exit(3);
        if (handleCeiling() != static_cast<int>(ceiling)) _exit(4);
        std::vector<Handle> held;
        for (Handle h; (h = holdFile(AT_FDCWD, path("kept"), handleCeiling())) != noHandle;) {
            held.push_back(h);
        }
        if (held.empty() || held.back() != static_cast<int>(ceiling) - 1) _exit(5);
        // The one past the ceiling was given back.
        if (::fcntl(0, F_DUPFD, 0) != static_cast<int>(ceiling)) _exit(6);
        _exit(0);
    });
    EXPECT_EQ(outcome.exitCode, 0) << "4: another ceiling, 5: holds past it, 6: one kept";
}

TEST_F(OnWorkers, DeletingByNameHoldsTheFileOnlyWhenItCanAndLeaksNoHandle) {
    struct Case {
        const char* what;
        int holdFault;    // the seam fails the hold with it
        int unlinkFault;  // and the unlink
        int failure;
    };
    const Case cases[] = {
        {"held and freed on the workers", 0, 0, 0},
        {"no handle left to hold it: deleted all the same", EMFILE, 0, 0},
        {"the unlink refused: the hold is let go of at once", 0, EBUSY, EBUSY},
    };
    for (const Case& c : cases) {
        std::ofstream(path("VNT01.REC")) << "record";
        int before = openHandles();
        setFaultHook([&c](Call call, const char*) {
            if (call == Call::hold && c.holdFault) return Fault::fail(c.holdFault);
            if (call == Call::unlink && c.unlinkFault) return Fault::fail(c.unlinkFault);
            return Fault::none();
        });
        resetCallCounts();
        SystemError failure;
        {
            Freeing freeing{handleCeiling()};
            failure = chronofix::testing::deletePath(path("VNT01.REC"), freeing);
        }
        setFaultHook({});
        EXPECT_EQ(failure.error, c.failure) << c.what;
        EXPECT_EQ(callCounts()[Call::hold], 1u) << c.what;
        EXPECT_EQ(fs::exists(path("VNT01.REC")), c.failure != 0) << c.what;
        EXPECT_EQ(openHandles(), before) << c.what;
        fs::remove(path("VNT01.REC"));
    }
}

}  // namespace
}  // namespace chronofix::platform
