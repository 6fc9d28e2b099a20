#include <gtest/gtest.h>

#include <cstdint>

#include "platform/window.h"

namespace {

// A window timer's period runs from due time to due time: a short tick leaves the
// rest of the period to wait, a long one is followed at once, and the ticks it
// outlasted are not made up for.
TEST(TickTimer, NextTickIsAPeriodAfterTheLastDueTimeOrAtOnce) {
    struct Case {
        std::uint32_t due, now;
        int period;
        std::uint32_t next;
    };
    const Case cases[] = {
        {1000, 1000, 5, 1005},             // a tick that took no time: the whole period to wait
        {1000, 1003, 5, 1005},             // 3 ms of work: 2 ms left, not another 5
        {1000, 1005, 5, 1005},             // exactly a period: due now
        {1000, 1006, 5, 1006},             // one over: at once
        {1000, 1250, 5, 1250},             // 50 periods over: one tick at once, not 50
        {0xFFFFFFFEu, 0xFFFFFFFFu, 5, 3},  // across the clock's wrap: still waits
        {0xFFFFFFFEu, 10, 5, 10},          // and a long tick across it goes at once
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.next, nextTickDue(c.due, c.now, c.period)) << "due " << c.due << ", now " << c.now;
}

}  // namespace
