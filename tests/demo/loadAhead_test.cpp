#include "demo/loadAhead.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

// Jobs that note their turn, the first ones slow enough for a waiter to
// arrive before they are done.
std::vector<std::function<void()>> notingJobs(std::vector<int>& order, int count) {
    std::vector<std::function<void()>> jobs;
    for (int k = 0; k < count; ++k)
        jobs.push_back([&order, k] {
            std::this_thread::sleep_for(std::chrono::milliseconds(k < 2 ? 20 : 0));
            order.push_back(k);
        });
    return jobs;
}

TEST(LoadAhead, JobsRunInOrderAndAWaitReturnsOnceItsJobAndEveryEarlierOneHaveRun) {
    std::vector<int> order;
    LoadAhead ahead;
    EXPECT_FALSE(ahead.started());
    ahead.waitFor(3);  // nothing started: nothing to wait for
    ahead.start(notingJobs(order, 5));
    EXPECT_TRUE(ahead.started());
    ahead.waitFor(1);
    ASSERT_GE(order.size(), 2u);
    EXPECT_EQ(0, order[0]);
    EXPECT_EQ(1, order[1]);
    ahead.waitFor(4);
    EXPECT_EQ((std::vector<int>{0, 1, 2, 3, 4}), order);
    ahead.waitFor(99);  // past the last: all have run
}

TEST(LoadAhead, GoingAwayWaitsForTheJobsStillRunning) {
    std::atomic<int> ran{0};
    {
        LoadAhead ahead;
        std::vector<std::function<void()>> jobs(3, [&ran] {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ++ran;
        });
        ahead.start(jobs);
    }
    EXPECT_EQ(3, ran.load());
}

}  // namespace
