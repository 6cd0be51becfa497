#include "platform/workers.h"

#include <pthread.h>
#include <signal.h>

#include <system_error>
#include <utility>

namespace chronofix::platform {

Workers::Workers(std::size_t threads) : most_(threads) {}

Workers::~Workers() {
    wait();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ending_ = true;
    }
    jobCame_.notify_all();
    for (std::thread& thread : threads_) thread.join();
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
    std::unique_lock<std::mutex> lock(mutex_);
    if (threads_.empty() && most_ > 0 && !jobs.empty()) (void)startThread();
    if (threads_.empty()) {
        lock.unlock();
        for (std::function<void()>& job : jobs) job();
        return;
    }
    for (std::function<void()>& job : jobs) jobs_.push_back(std::move(job));
    lock.unlock();
    jobCame_.notify_all();
}

void Workers::wait() {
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

}  // namespace chronofix::platform
