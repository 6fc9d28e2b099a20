// The landscape scene's loading and per-frame sky, in the
// shared headless context.
#include "demo/landscapeScene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "demo/demo.h"
#include "landscape/landscapeTextures.h"
#include "math/random.h"
#include "support/gl_fixture.h"

namespace {

class LandscapeLoad : public GlTest {
protected:
    // The stages up to the sky, of the landscape and the pylon line, in the
    // loader's order.
    void load() {
        for (int stage = 0; stage <= static_cast<int>(LoadStage::sky); ++stage) {
            demo->landscape.loadStage(stage);
            demo->pylons.loadStage(stage);
        }
    }
    std::unique_ptr<Demo> demo = std::make_unique<Demo>();
};

}  // namespace

TEST_F(LandscapeLoad, PylonLineStandsOnTheFirstLandscape) {
    load();
    ASSERT_EQ(demo->landscape.currentTerrain, &demo->landscape.terrains[0]);
    ASSERT_EQ(demo->pylons.line.pylonCount, 10);
    EXPECT_EQ(demo->pylons.line.fallingPylon, 7);
    ASSERT_EQ(demo->pylons.line.pylonMatrices.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        const Matrix4& m = demo->pylons.line.pylonMatrices[i];
        EXPECT_FLOAT_EQ(m[12], -12471.0f) << i;
        EXPECT_NEAR(m[13], -7906.0f + 3000.0f * static_cast<float>(i), 0.01f) << i;
        EXPECT_EQ(m[14], demo->landscape.terrains[0].heightAt(m[12], m[13])) << i;
        EXPECT_EQ(m[0], 1.0f);  // placed, not turned
    }
    EXPECT_EQ(demo->pylons.lineEnd, Vector3(-12471, 19094, 0));
    EXPECT_EQ(demo->pylons.line.cableMounts[9], Vector3(40, 0, 190));

    // Every pylon part and the bounds around them.
    EXPECT_GT(demo->pylons.line.pylonBoundRadius, 100.0f);
    EXPECT_LT(demo->pylons.line.pylonBoundRadius, 200.0f);
    for (const Mesh& part : demo->pylons.line.pylonParts) {
        EXPECT_NE(part.vertexBuffer, 0u);
        EXPECT_NE(part.indexBuffer, 0u);
        EXPECT_EQ(part.indexCount, static_cast<int>(part.vertexCount) / 4 * 6);
    }
    ASSERT_NE(demo->pylons.walkingPylon.bones[3], nullptr);
    EXPECT_EQ(demo->pylons.walkingPylon.bones[3]->parent, demo->pylons.walkingPylon.bones[1]);
}

TEST_F(LandscapeLoad, TexturesLayerAndDomesAreBuilt) {
    load();
    for (GLuint texture : {demo->landscape.textures.groundTexture, demo->landscape.textures.bumpTexture,
                           demo->landscape.skyGeometry.randomTexture})
        EXPECT_TRUE(glIsTexture(texture));
    EXPECT_TRUE(glIsTexture(demo->landscape.textures.noiseVolume));
    for (const Terrain& terrain : demo->landscape.terrains) {
        EXPECT_TRUE(glIsTexture(terrain.shadowTexture));
        EXPECT_TRUE(glIsTexture(terrain.heightTexture));
    }
    EXPECT_EQ(demo->landscape.skyGeometry.cloudLayer[3].position, Vector3(40000, 40000, 6000));
    EXPECT_EQ(demo->landscape.skyGeometry.cloudRing[0],
              Vector3(-40000, -40000, 6000));  // the ring's first inner corner
    EXPECT_EQ(demo->landscape.skyGeometry.cloudRing[9], Vector3(-240000, -240000, 6000));  // and its closing outer one
    for (GLuint plane : demo->landscape.skyGeometry.cloudPlanes) EXPECT_TRUE(glIsTexture(plane));
    EXPECT_EQ(demo->landscape.skyGeometry.cloudLayer[1].texCoord, Vector3(1, 0, 0));
    EXPECT_EQ(demo->landscape.skyGeometry.domeTriangles.size(), 14580u);
    const SkyGeometry& sky = demo->landscape.skyGeometry;
    EXPECT_EQ(sky.upperDome.size(), selectTrianglesAbove(sky.domeTriangles, 50000.0f).size());
    EXPECT_GT(sky.lowerDome.size(), sky.upperDome.size());
}

// The grids and texels are built on a thread of their own, ahead of their
// stages: what the stages upload, and where the loader's random sequence
// stands afterwards, are what the builders give one after another.
TEST_F(LandscapeLoad, BuiltAheadAsOneAfterAnotherOnTheLoadersThread) {
    randomSeed(77);  // the ahead thread must not start from the loader's state
    load();
    const std::uint32_t loaderAfter = randomState();

    Terrain grids[2];
    grids[0].buildGrid(256, 40000.0f, 144000.0f, 2348, 10.0);
    grids[1].buildGrid(256, 40000.0f, 10400.0f, 8142, 4.0);
    groundTexels();
    noiseVolumeTexels();
    bumpTexels();
    const std::vector<float> random = randomTexels();
    EXPECT_EQ(randomState(), loaderAfter);

    for (int k = 0; k < 2; ++k) {
        const Terrain& built = demo->landscape.terrains[k];
        ASSERT_EQ(built.vertices.size(), grids[k].vertices.size()) << k;
        for (std::size_t v = 0; v < built.vertices.size(); ++v)
            ASSERT_EQ(built.vertices[v].position, grids[k].vertices[v].position) << k << ", vertex " << v;
        EXPECT_EQ(built.indices, grids[k].indices) << k;
    }
    // The random texture, the last texels built, went on from the ground
    // normals' seed.
    std::vector<float> uploaded(random.size());
    glBindTexture(GL_TEXTURE_2D, demo->landscape.skyGeometry.randomTexture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_ALPHA, GL_FLOAT, uploaded.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_TRUE(uploaded == random);
}

TEST_F(LandscapeLoad, SunsetMovesTheSunButNotTheLandscapesLight) {
    load();
    demo->landscape.sky.skyColour1 = Vector4(0.3f, 0.3f, 0.3f, 1.5f);
    demo->landscape.sky.skyBlend = 0.0f;
    const Vector3 litBy = demo->landscape.sky.sunPosition;
    demo->landscape.sky.terrainSunPosition = litBy;
    demo->landscape.advance(FrameClock{160.0f, 40.0f, 0.1f});
    EXPECT_FLOAT_EQ(demo->landscape.sky.sunAngle, 1.5f + 0.002f);
    EXPECT_NE(demo->landscape.sky.sunPosition, litBy);
    EXPECT_EQ(demo->landscape.sky.terrainSunPosition, litBy);
    EXPECT_GT(demo->landscape.sky.skyBlend, 0.3f);
    EXPECT_GT(demo->landscape.sky.lightIntensity, 0.0f);
    // Past the sunset the landscape follows the sun again.
    demo->landscape.advance(FrameClock{172.0f, 43.0f, 0.1f});
    EXPECT_EQ(demo->landscape.sky.terrainSunPosition, demo->landscape.sky.sunPosition);
}
