#include "platform/workers.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <signal.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <system_error>
#include <utility>

#include "platform/seam.h"

namespace chronofix::platform {

Workers::Workers(std::size_t threads, Start start)
    : most_(threads), trial_(threads > 0 && start == Start::ifSlow) {}

namespace {

// As many as keep every thread busy while a batch waits on the disk.
constexpr std::size_t letGoBatch = 32;

}  // namespace

Workers::~Workers() {
    wait();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    jobCame_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

namespace {

// A file system whose files live in memory: a flush there waits for nothing.
// Asked without the seam, as the handle ceiling is: a directory that cannot
// be asked is taken for a disk, which only means the timed trial.
bool inMemory(Handle directory) {
    struct statfs info {};
    const int asked = directory == AT_FDCWD ? ::statfs(".", &info) : ::fstatfs(directory, &info);
    if (asked != 0) return false;
    return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

}  // namespace

std::size_t Workers::threadsFor(Handle directory) {
    return inMemory(directory) ? 0 : standardThreads;
}

bool Workers::mayUseThreads() const {
    return most_ > 0;
}

// Before any thread is started, so that nothing else reads most_ yet.
bool Workers::triedQuick(std::function<void()>& job) {
    trial_ = false;
    const auto start = std::chrono::steady_clock::now();
    job();
    if (std::chrono::steady_clock::now() - start < slowJob) most_ = 0;
    return most_ == 0;
}

// A new thread inherits the mask of the one that makes it: every signal is
// blocked for the moment of its start, then the caller's mask comes back.
bool Workers::startThread() {
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &before);
    bool started = true;
    try {
        threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        started = false;
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return started;
}

// The caller starts the first thread only; a worker that leaves jobs
// waiting with no thread idle starts the next one, so the threads start
// while the jobs run instead of holding up the caller.
void Workers::post(std::function<void()> job) {
    if (trial_) {
        (void)triedQuick(job);
        return;
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (threads_.empty() && most_ > 0) (void)startThread();
    if (threads_.empty()) {
        lock.unlock();
        job();
        return;
    }
    jobs_.push_back(std::move(job));
    lock.unlock();
    jobCame_.notify_one();
}

void Workers::postAll(std::vector<std::function<void()>> jobs) {
    if (jobs.empty()) return;
    std::size_t first = 0;
    if (trial_) {
        first = 1;
        if (triedQuick(jobs.front())) {
            for (std::size_t i = 1; i < jobs.size(); ++i) jobs[i]();
            return;
        }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    if (threads_.empty() && most_ > 0 && first < jobs.size()) (void)startThread();
    if (threads_.empty()) {
        lock.unlock();
        for (std::size_t i = first; i < jobs.size(); ++i) jobs[i]();
        return;
    }
    for (std::size_t i = first; i < jobs.size(); ++i) jobs_.push_back(std::move(jobs[i]));
    lock.unlock();
    jobCame_.notify_all();
}

void Workers::letGo(Handle held) {
    letGo_.push_back(held);
    if (letGo_.size() >= letGoBatch) postLetGo();
}

void Workers::postLetGo() {
    if (letGo_.empty()) return;
    post([batch = std::move(letGo_)] {
        for (Handle handle : batch) letGoNow(handle);
    });
    letGo_.clear();
}

void Workers::wait() {
    postLetGo();
    std::unique_lock<std::mutex> lock(mutex_);
    allDone_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

void Workers::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        ++idle_;
        jobCame_.wait(lock, [this] { return ending_ || !jobs_.empty(); });
        --idle_;
        if (jobs_.empty()) return;
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        ++running_;
        if (!jobs_.empty() && idle_ == 0 && threads_.size() < most_) (void)startThread();
        lock.unlock();
        job();
        lock.lock();
        --running_;
        if (jobs_.empty() && running_ == 0) allDone_.notify_all();
    }
}

Handle holdFile(Handle directory, const std::string& base, int ceiling) {
    CallResult held = callOn(Call::hold, base, [&] {
        return ::openat(directory, base.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    });
    if (held.failure) return noHandle;
    auto handle = static_cast<Handle>(held.value);
    if (handle < ceiling) return handle;
    letGoNow(handle);
    return noHandle;
}

void letGoNow(Handle held) {
    if (held != noHandle) (void)::close(held);
}

void letGoLater(Handle held, Workers& workers) {
    if (held != noHandle) workers.letGo(held);
}

}  // namespace chronofix::platform
