// The town's timeline: night lighting after the title, the lights' fade
// (running, pausing, running on) and the town hidden by the sea.
#include <gtest/gtest.h>

#include "demo/cueSheet.h"
#include "demo/demo.h"

namespace {

TEST(TownTimeline, NightFadeAndFinalScene) {
    Demo demo;  // makes no GL call until it loads
    TownScene& town = demo.town;
    struct Case {
        float T;
        bool daylight, visible;
        float townTime;
    } cases[] = {
        {0.0f, true, true, 0.0f},    {13.5f, true, true, 0.0f},    {13.6f, false, true, 0.0f},
        {23.9f, false, true, 0.0f},  {24.5f, false, true, 0.5f},   {26.0f, false, true, 1.1f},
        {27.8f, false, true, 1.1f},  {28.4f, false, true, 1.6f},   {30.0f, false, true, 3.2f},
        {43.6f, false, true, 16.8f}, {43.7f, false, false, 16.9f},
    };
    for (const Case& c : cases) {
        FrameClock clock;
        clock.T = c.T;
        clock.t = c.T * secondsPerUnit;
        town.advance(clock);
        EXPECT_EQ(town.townDaylight, c.daylight) << c.T;
        EXPECT_EQ(town.townVisible, c.visible) << c.T;
        EXPECT_NEAR(town.townTime, c.townTime, 1e-4f) << c.T;
    }
}

}  // namespace
