// The story's share of the loader and the timeline, without a GL context.
#include <gtest/gtest.h>

#include <memory>

#include "demo/demo.h"
#include "demo/story.h"

TEST(StoryLoader, CableSnapTableBreaksBothSpansNextToPylonSeven) {
    auto demo = std::make_unique<Demo>();
    makeCableSnapTable(*demo);
    ASSERT_EQ(20u, demo->snapDelay.size());
    ASSERT_EQ(20u, demo->snapPoint.size());
    for (int k = 0; k < 20; ++k) {
        EXPECT_GE(demo->snapDelay[k], 0.0f);
        EXPECT_LE(demo->snapDelay[k], 0.5f);
        if (k < 10) {
            EXPECT_GE(demo->snapPoint[k], 0.9f) << k;  // span 6: near its far end
            EXPECT_LE(demo->snapPoint[k], 0.98f) << k;
        } else {
            EXPECT_GE(demo->snapPoint[k], 0.02f) << k;  // span 7: near its start
            EXPECT_LE(demo->snapPoint[k], 0.1f) << k;
        }
    }
    // Seeded: the same table every run.
    const std::vector<float> delays = demo->snapDelay, points = demo->snapPoint;
    makeCableSnapTable(*demo);
    EXPECT_EQ(delays, demo->snapDelay);
    EXPECT_EQ(points, demo->snapPoint);
}

TEST(StoryTimeline, FinalSceneShowsOnlyThePylonAndItsBrokenSpan) {
    auto demo = std::make_unique<Demo>();
    ASSERT_TRUE(demo->loadCameraPaths());
    makeCableSnapTable(*demo);
    demo->currentTerrain = &demo->terrains[0];
    demo->townVisible = 1;
    demo->otherPylonsVisible = 1;
    for (float t = 0.0f; t < 4.0f * 43.7f; t += 0.5f) demo->update(t);
    EXPECT_EQ(&demo->terrains[0], demo->currentTerrain);
    EXPECT_EQ(0, demo->brokenSpanOnly);
    EXPECT_EQ(0, demo->timeline.cablesReleased);

    demo->update(4.0f * 43.7f + 0.01f);
    EXPECT_EQ(&demo->terrains[1], demo->currentTerrain);
    EXPECT_EQ(0, demo->townVisible);
    EXPECT_EQ(1, demo->oceanVisible);
    EXPECT_EQ(1, demo->shadowMapsEnabled);
    EXPECT_EQ(0, demo->otherPylonsVisible);
    EXPECT_EQ(1, demo->brokenSpanOnly);
    EXPECT_EQ(1, demo->timeline.cablesReleased);
}
