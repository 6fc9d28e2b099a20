#pragma once
// Loading work that needs no GL context, done ahead on a thread of its own
// while the loader's thread goes on with what does (the window, the loading
// screen, the uploads, the programs' first draws). The jobs run one after
// another, in the order given, so builders that draw from the random
// generator see the same draws as they would one after another on the
// loader's thread (see math/random.h: each thread has its own sequence, so a
// first job must start from a seed of its own). The loader waits for a job's
// result before it uses it; when no thread can be started, the jobs run on
// the loader's thread at the first wait.

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class LoadAhead {
public:
    LoadAhead() = default;
    // Waits for the jobs still running: they write into their owner.
    ~LoadAhead();
    LoadAhead(const LoadAhead&) = delete;
    LoadAhead& operator=(const LoadAhead&) = delete;

    // Starts running `jobs` in order; returns at once. Only once.
    void start(std::vector<std::function<void()>> jobs);
    // Returns once job `index` (counted from 0 in the order given) and every
    // job before it has run. Jobs never started count as run.
    void waitFor(std::size_t index);
    // Whether start() has been called.
    bool started() const { return started_; }

private:
    void run();

    std::vector<std::function<void()>> jobs_;
    std::mutex lock_;
    std::condition_variable progress_;
    std::size_t done_ = 0;  // jobs run so far
    bool started_ = false;
    bool threaded_ = false;
    std::thread thread_;
};
