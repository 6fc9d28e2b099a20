/*
 * Runs the jobs in order on one worker thread and publishes how many have finished under a mutex.
 * waitFor blocks on that count, or runs the pending jobs itself when no thread could be started.
 */
#include "demo/loadAhead.h"

#include <system_error>

LoadAhead::~LoadAhead() {
    if (thread_.joinable()) thread_.join();
}

void LoadAhead::start(std::vector<std::function<void()>> jobs) {
    if (started_) return;
    started_ = true;
    jobs_ = std::move(jobs);
    try {
        thread_ = std::thread([this] { run(); });
        threaded_ = true;
    } catch (const std::system_error&) {
        threaded_ = false;  // no thread to be had: the first wait runs them here
    }
}

void LoadAhead::run() {
    for (std::size_t k = 0; k < jobs_.size(); ++k) {
        jobs_[k]();
        std::lock_guard<std::mutex> guard(lock_);
        // The count rises only after the job returns, so a waiter wakes only once that job has
        // finished.
        done_ = k + 1;
        progress_.notify_all();
    }
}

void LoadAhead::waitFor(std::size_t index) {
    if (!started_) return;
    if (!threaded_) {
        while (done_ <= index && done_ < jobs_.size()) jobs_[done_++]();
        return;
    }
    std::unique_lock<std::mutex> guard(lock_);
    // The second test lets an index past the last job return instead of blocking.
    progress_.wait(guard, [&] { return done_ > index || done_ >= jobs_.size(); });
}
