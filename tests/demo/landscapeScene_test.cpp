// The landscape scene's loading and per-frame sky on the Demo record, in the
// shared headless context.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "demo/demo.h"
#include "demo/landscapeScene.h"
#include "support/gl_fixture.h"

namespace {

class LandscapeScene : public GlTest {
protected:
    // Stages 1 to 4 of the loader, as the loader runs them after stage 0's sun.
    void load() {
        demo->sunAngle = 1.5f;
        demo->sunPosition = sunPositionForAngle(1.5f);
        loadPylonModel(*demo);
        loadLandscapes(*demo);
        loadPylonLineAndGround(*demo);
        loadSkyDome(*demo);
    }
    std::unique_ptr<Demo> demo = std::make_unique<Demo>();
};

}  // namespace

TEST_F(LandscapeScene, PylonLineStandsOnTheFirstLandscape) {
    load();
    ASSERT_EQ(demo->currentTerrain, &demo->terrains[0]);
    ASSERT_EQ(demo->pylonCount, 10);
    EXPECT_EQ(demo->fallingPylon, 7);
    ASSERT_EQ(demo->pylonMatrices.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const Matrix4& m = demo->pylonMatrices[i];
        EXPECT_FLOAT_EQ(m[12], -12471.0f) << i;
        EXPECT_NEAR(m[13], -7906.0f + 3000.0f * static_cast<float>(i), 0.01f) << i;
        EXPECT_EQ(m[14], demo->terrains[0].heightAt(m[12], m[13])) << i;
        EXPECT_EQ(m[0], 1.0f);  // placed, not turned
    }
    EXPECT_EQ(demo->lineEnd, Vector3(-12471, 19094, 0));
    EXPECT_EQ(demo->cableMounts[9], Vector3(40, 0, 190));

    // Every pylon part and the bounds around them.
    EXPECT_GT(demo->pylonBoundRadius, 100.0f);
    EXPECT_LT(demo->pylonBoundRadius, 200.0f);
    for (const Mesh& part : demo->pylonParts) {
        EXPECT_NE(part.vertexBuffer, 0u);
        EXPECT_NE(part.indexBuffer, 0u);
        EXPECT_EQ(part.indexCount, static_cast<int>(part.vertexCount) / 4 * 6);
    }
    ASSERT_NE(demo->bones[3], nullptr);
    EXPECT_EQ(demo->bones[3]->parent, demo->bones[1]);
}

TEST_F(LandscapeScene, TexturesLayerAndDomesAreBuilt) {
    load();
    for (GLuint texture : {demo->groundTexture, demo->bumpTexture, demo->randomTexture}) EXPECT_TRUE(glIsTexture(texture));
    EXPECT_TRUE(glIsTexture(demo->noiseVolume));
    for (const Terrain& terrain : demo->terrains) {
        EXPECT_TRUE(glIsTexture(terrain.shadowTexture));
        EXPECT_TRUE(glIsTexture(terrain.heightTexture));
    }
    EXPECT_EQ(demo->cloudLayer[3].position, Vector3(1000000, 1000000, 6000));
    EXPECT_EQ(demo->cloudLayer[1].texCoord, Vector3(1, 0, 0));
    EXPECT_EQ(demo->domeTriangles.size(), 14580u);
    EXPECT_EQ(demo->upperDomeCount, static_cast<int>(selectTrianglesAbove(demo->domeTriangles, 50000.0f).size()));
    EXPECT_GT(demo->lowerDomeCount, demo->upperDomeCount);
}

TEST_F(LandscapeScene, SunsetMovesTheSunButNotTheLandscapesLight) {
    load();
    demo->skyColour1 = Vector4(0.3f, 0.3f, 0.3f, 1.5f);
    demo->skyBlend = 0.0f;
    const Vector3 litBy = demo->sunPosition;
    demo->terrainSunPosition = litBy;
    advanceSky(*demo, 40.0f, 0.1f);
    EXPECT_FLOAT_EQ(demo->sunAngle, 1.5f + 0.002f);
    EXPECT_NE(demo->sunPosition, litBy);
    EXPECT_EQ(demo->terrainSunPosition, litBy);
    EXPECT_GT(demo->skyBlend, 0.3f);
    EXPECT_GT(demo->lightIntensity, 0.0f);
    // Past the sunset the landscape follows the sun again.
    advanceSky(*demo, 43.0f, 0.1f);
    EXPECT_EQ(demo->terrainSunPosition, demo->sunPosition);
}
