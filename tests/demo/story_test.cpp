// The cables' snap table and the final scene, without a GL context.
#include <gtest/gtest.h>

#include <memory>

#include "demo/demo.h"

// Loading the timeline stage fills 20 snap entries with delays in [0, 0.5]. The first ten lie on
// span 6 at 0.9 to 0.98 of its length, the last ten on span 7 at 0.02 to 0.1. So both spans snap
// close to pylon 7 between them.
TEST(StoryLoader, CableSnapTableBreaksBothSpansNextToPylonSeven) {
    auto demo = std::make_unique<Demo>();
    demo->cables.loadStage(static_cast<int>(LoadStage::timeline));
    ASSERT_EQ(20u, demo->cables.snapDelay.size());
    ASSERT_EQ(20u, demo->cables.snapPoint.size());
    for (int k = 0; k < 20; ++k) {
        EXPECT_GE(demo->cables.snapDelay[k], 0.0f);
        EXPECT_LE(demo->cables.snapDelay[k], 0.5f);
        if (k < 10) {
            EXPECT_GE(demo->cables.snapPoint[k], 0.9f) << k;  // span 6: near its far end
            EXPECT_LE(demo->cables.snapPoint[k], 0.98f) << k;
        } else {
            EXPECT_GE(demo->cables.snapPoint[k], 0.02f) << k;  // span 7: near its start
            EXPECT_LE(demo->cables.snapPoint[k], 0.1f) << k;
        }
    }
    // Seeded: the same table every run.
    const std::vector<float> delays = demo->cables.snapDelay, points = demo->cables.snapPoint;
    // A second load must rebuild the identical table.
    demo->cables.loadStage(static_cast<int>(LoadStage::timeline));
    EXPECT_EQ(delays, demo->cables.snapDelay);
    EXPECT_EQ(points, demo->cables.snapPoint);
}

// Steps in half seconds up to 174.8 s (T 43.7) with nothing switched, then one step past it
// switches the final scene: ocean, terrain 1, lone pylon, broken span, released cables.
TEST(StoryTimeline, FinalSceneShowsOnlyThePylonAndItsBrokenSpan) {
    auto demo = std::make_unique<Demo>();
    ASSERT_TRUE(demo->camera.loadCameraPaths());
    demo->cables.loadStage(static_cast<int>(LoadStage::timeline));
    // Start on terrain 0 with other pylons shown, so the switch is observable.
    demo->landscape.currentTerrain = &demo->landscape.terrains[0];
    demo->pylons.line.otherPylonsVisible = 1;
    for (float t = 0.0f; t < 4.0f * 43.7f; t += 0.5f) demo->update(t);
    EXPECT_EQ(&demo->landscape.terrains[0], demo->landscape.currentTerrain);
    EXPECT_EQ(0, demo->cables.brokenSpanOnly);
    EXPECT_EQ(0, demo->cables.cablesReleased);
    EXPECT_FALSE(demo->ocean.oceanVisible);

    demo->update(4.0f * 43.7f + 0.01f);
    EXPECT_TRUE(demo->ocean.oceanVisible);
    // The sea lies centred under the camera.
    EXPECT_FLOAT_EQ(demo->frameView().cameraPosition.x, demo->ocean.ocean.waterMatrix[12]);
    EXPECT_FLOAT_EQ(demo->frameView().cameraPosition.y, demo->ocean.ocean.waterMatrix[13]);
    EXPECT_EQ(&demo->landscape.terrains[1], demo->landscape.currentTerrain);
    EXPECT_EQ(0, demo->pylons.line.otherPylonsVisible);
    EXPECT_EQ(1, demo->cables.brokenSpanOnly);
    EXPECT_EQ(1, demo->cables.cablesReleased);
}
