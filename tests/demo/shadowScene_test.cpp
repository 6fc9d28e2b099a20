// The sun's shadow maps in the film: the loading stage, the first render and
// the timeline's switches.
#include <gtest/gtest.h>

#include <memory>

#include "demo/demo.h"
#include "support/gl_fixture.h"

TEST(ShadowTimeline, MapsOffInTheStormOnByTheSeaOffForTheLastBrightening) {
    auto demo = std::make_unique<Demo>();
    ASSERT_TRUE(demo->camera.loadCameraPaths());
    demo->cables.loadStage(static_cast<int>(LoadStage::timeline));
    demo->landscape.currentTerrain = &demo->landscape.terrains[0];
    demo->shadows.maps.enabled = true;  // as the loading stage leaves it
    struct Step {
        float T;
        bool enabled;
        bool everyFrame;
    };
    const Step steps[] = {
        {0.0f, true, false},  {3.9f, true, false},  {4.5f, true, true},   {14.9f, true, true},
        {15.0f, false, true}, {30.0f, false, true}, {43.6f, false, true}, {43.7f, true, true},
        {50.0f, true, true},  {55.5f, true, true},  {55.6f, false, true}, {57.0f, false, true},
    };
    float t = 0.0f;
    for (const Step& step : steps) {
        // Every frame on the way, as the film plays (the sky's switch needs
        // a frame between T = 4 and 6).
        for (; t < 4.0f * step.T; t += 0.5f) demo->update(t);
        demo->update(4.0f * step.T);
        EXPECT_EQ(demo->shadows.maps.enabled, step.enabled) << "T = " << step.T;
        EXPECT_EQ(demo->landscape.sky.shadowPassEveryFrame, step.everyFrame) << "T = " << step.T;
    }
    // Nothing was loaded: no GL work was asked for.
    EXPECT_TRUE(demo->shadows.maps.volumes[0].empty());
}

TEST_F(GlTest, ShadowMapsAreMadeAtStageEightFirstRenderedWithTheForestThenWithTheTown) {
    auto demo = std::make_unique<Demo>();
    demo->liveSound = false;
    for (int stage = 0; stage < Demo::stageCount; ++stage) {
        StdoutCapture log;
        demo->loadStage(kGlTestWidth, kGlTestHeight * 3 / 4, stage);
        const std::string& text = log.text();
        EXPECT_EQ(text.find("init shadowmaps\n") != std::string::npos, stage == static_cast<int>(LoadStage::shadowMaps))
            << "stage " << stage;
    }
    const ShadowMaps& maps = demo->shadows.maps;
    EXPECT_NE(maps.framebuffer, 0u);
    for (GLuint texture : maps.depthTextures) EXPECT_TRUE(glIsTexture(texture));
    EXPECT_TRUE(maps.enabled);
    EXPECT_TRUE(maps.volumes[0].empty());

    // The first frame renders the maps once, around the first camera; the
    // pylons cast no shadow before the walking pylon reaches the sea, and
    // the town is left out: the forest is the only caster.
    demo->update(0.0f);
    for (int i = 0; i < ShadowMaps::mapCount; ++i) EXPECT_EQ(maps.volumes[i].size(), 24u);
    EXPECT_GT(maps.castersDrawn[0], 0);  // the trees around the first camera
    EXPECT_FALSE(demo->shadows.firstShadowRender);
    EXPECT_EQ(maps.frusta[0].testSphere(Vector4(demo->frameView().cameraPosition, 1.0f)), kSphereInside);

    // Once the maps are rendered every frame (from T = 4) the town's buildings
    // stand in the still casters' map, drawn on the first such frame (the
    // first render left the town out) and not again while the sun stands
    // still; the five maps take nothing, the pylons casting no shadow here.
    EXPECT_FALSE(maps.still.inUse);
    for (int k = 1; k <= 17 * 2; ++k) demo->update(0.5f * static_cast<float>(k));
    demo->render();
    EXPECT_TRUE(maps.still.inUse);
    EXPECT_EQ(maps.still.renders, 1);
    for (float t : {17.5f, 30.0f, 36.0f}) {
        demo->update(t);
        demo->render();
    }
    EXPECT_EQ(maps.still.renders, 1);
    for (int i = 0; i < ShadowMaps::mapCount; ++i) {
        EXPECT_EQ(maps.castersDrawn[i], 0) << "map " << i;
        EXPECT_TRUE(maps.holdsClear[i]) << "map " << i;
    }
    // The still map holds the town: its buildings darken the ground there.
    EXPECT_EQ(maps.still.frustum.testSphere(Vector4(TownScene::originX, TownScene::originY, 0.0f, 1.0f)),
              kSphereInside);
}
