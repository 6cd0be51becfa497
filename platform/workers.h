// A few threads of a step's own, for calls that do nothing but wait on the
// disk: the flushes of the update's barrier and the closes that free the
// files a removal or a rename let go of. Run side by side, their waits
// overlap, where one after the other each pays its own.
//
// The threads start with every signal blocked, so that a signal always lands
// on the thread that takes the run's signals (and is held back with it), and
// they start only when the first job comes. A job makes its system call
// directly, never through the fault seam: the seam and its test hooks belong
// to the run's own thread, which announces each call there before it posts
// the job (durability.h, files.h). A system that will not start a thread gets
// the job done on the caller's thread at once.
//
// The threads cost the rest of the run as well (the creates of the update
// pass measured about a fifth slower beside idle ones), so a step keeps its
// Workers only for as long as it posts to them.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace chronofix::platform {

class Workers {
  public:
    // As many waits side by side as the disk of this machine took with gain.
    // The barrier over 255 games took 21 ms one flush after the other, 10.6
    // with eight at once, 9.5 with sixteen and 8.8 with 32; the renames and
    // the freeing after them 17.3, 16.1 and 16.0 ms (medians of eight runs).
    static constexpr std::size_t standardThreads = 16;

    // With no threads at all, every job is done at once on the caller's.
    explicit Workers(std::size_t threads = standardThreads);
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    // Waits for every job posted, then ends the threads.
    ~Workers();

    // `job` must not throw.
    void post(std::function<void()> job);
    // Many jobs at once: the threads they need are started and woken once.
    void postAll(std::vector<std::function<void()>> jobs);
    // Until every job posted so far is done.
    void wait();

  private:
    void work();
    bool startThread();

    std::size_t most_;
    std::mutex mutex_;
    std::condition_variable jobCame_;
    std::condition_variable allDone_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    std::size_t idle_ = 0;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace chronofix::platform
