// A few threads of a step's own, for calls that do nothing but wait on the
// disk: the flushes of the update's barrier and the closes that free the
// files a removal or a rename let go of. Run side by side, their waits
// overlap, where one after the other each pays its own. Private to the
// platform layer: above it, the update and Freeing (files.h) own theirs.
//
// The threads start with every signal blocked, so that a signal always lands
// on the thread that takes the run's signals (and is held back with it), and
// they start only when the first job comes. A job makes its system call
// directly, never through the fault seam: the seam and its test hooks belong
// to the run's own thread, which announces each call there before it posts
// the job (durability.h). A system that will not start a thread gets the job
// done on the caller's thread at once.
//
// Threads pay only where a job waits longer than handing it to a thread
// costs: on a file system in memory (tmpfs, ramfs) a flush waits for nothing
// and a freeing is over in a few microseconds, and the threads' start and
// wake-ups would be all the cost. So a step's workers for the game
// directory get no threads at all there (threadsFor), and elsewhere the
// first job is done on the caller's thread and timed, the threads starting
// only if it took longer than slowJob (the figures are in
// doc/benchmarks.md). The threads cost the rest of the run as well, so a step
// keeps its Workers only for as long as it posts to them.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/files.h"

namespace chronofix::platform {

class Workers {
  public:
    // As many waits side by side as the disk of the lab machine took with
    // gain (doc/benchmarks.md).
    static constexpr std::size_t standardThreads = 8;
    // A wait shorter than this is over before a thread would have taken it.
    static constexpr std::chrono::microseconds slowJob{50};

    enum class Start {
        ifSlow,  // the first job done here and timed: threads only for slow ones
        atOnce,  // threads from the first job on
    };

    // With no threads at all, every job is done at once on the caller's.
    explicit Workers(std::size_t threads = standardThreads, Start start = Start::ifSlow);
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    // Waits for every job posted, then ends the threads.
    ~Workers();
    // The threads for the files of `directory`: none on a file system in
    // memory, standardThreads (after the timed trial) elsewhere.
    static std::size_t threadsFor(Handle directory);

    // `job` must not throw.
    void post(std::function<void()> job);
    // Many jobs at once: the threads they need are started and woken once.
    void postAll(std::vector<std::function<void()>> jobs);
    // Until every job posted so far is done (the handles let go of first).
    void wait();
    // Closes `held` on a thread: gathered, a batch of them at a time, so that
    // a thread is woken once a batch and not once a handle.
    void letGo(Handle held);
    // Whether jobs may still go to a thread: false once the first job proved
    // quick (or there are no threads to have), when there is nothing to gain
    // from setting a job aside for them.
    bool mayUseThreads() const;

  private:
    void work();
    // The handles gathered by letGo, as one job.
    void postLetGo();
    bool startThread();
    // The first job of Start::ifSlow, done here; true when the rest stay here too.
    bool triedQuick(std::function<void()>& job);

    std::size_t most_;
    bool trial_;
    std::mutex mutex_;
    std::condition_variable jobCame_;
    std::condition_variable allDone_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    std::size_t idle_ = 0;
    bool ending_ = false;
    std::vector<std::thread> threads_;
    std::vector<Handle> letGo_;  // not yet posted; the run's thread's own
};

// A handle that keeps the file `base` in `directory` (a link not followed)
// in being once its last name is removed: the file system then frees it at
// the handle's close instead of in the removal. With online discard the
// freeing waits for the disk, and a close posted to workers lets the run go
// on meanwhile, several freeings side by side. noHandle when the file cannot
// be held (no handle left, say) or when the handle would reach `ceiling`
// (handleCeiling, read once by the owner of the workers), which only means
// that the removal frees it, as it would without. Worth it only while the
// workers may still use threads.
Handle holdFile(Handle directory, const std::string& base, int ceiling);
// Closes a held handle on `workers` (noHandle: nothing), in the batch of the
// next ones (Workers::letGo). Held handles are closed directly, not through
// the seam: a worker's call cannot be, and the close of a handle that only
// holds has nothing to fail.
void letGoLater(Handle held, Workers& workers);
void letGoNow(Handle held);

}  // namespace chronofix::platform
