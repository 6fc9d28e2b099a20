// The forest as a caster of the sun's shadows: the film's first shadow
// render holds the trees, and the receiver pass darkens the ground under
// them in the opening flight.
#include <gtest/gtest.h>

#include <memory>

#include "demo/demo.h"
#include "support/gl_fixture.h"

namespace {

// Mean brightness (R + G + B) of the 5 x 5 pixels around (x, y).
double brightnessAround(const std::vector<std::uint8_t>& pixels, int x, int y) {
    double sum = 0.0;
    for (int dy = -2; dy <= 2; ++dy) {
        for (int dx = -2; dx <= 2; ++dx) {
            const std::uint8_t* p = &pixels[(static_cast<size_t>(y + dy) * kGlTestWidth + (x + dx)) * 4];
            sum += p[0] + p[1] + p[2];
        }
    }
    return sum / 25.0;
}

}  // namespace

TEST_F(GlTest, TheOpeningsShadowMapsHoldTheTreesAndDarkenTheGroundUnderThem) {
    auto demo = std::make_unique<Demo>();
    demo->liveSound = false;
    for (int stage = 0; stage < Demo::stageCount; ++stage) {
        StdoutCapture log;
        demo->loadStage(kGlTestWidth, kGlTestHeight * 3 / 4, stage);
    }
    ASSERT_TRUE(demo->forest.forestVisible);

    // The opening at 2 s, every frame on the way at 30 fps: the maps in use
    // are still those of the film's first render.
    for (int k = 0; k <= 60; ++k) demo->update(static_cast<float>(k) / 30.0f);
    ASSERT_FALSE(demo->landscape.sky.shadowPassEveryFrame);
    const ShadowMaps& maps = demo->shadows.maps;
    ASSERT_TRUE(maps.enabled);
    int casters = 0;
    for (int i = 0; i < ShadowMaps::mapCount; ++i) casters += maps.castersDrawn[i];
    EXPECT_GT(maps.castersDrawn[0], 0);  // trees around the first camera
    EXPECT_GT(casters, maps.castersDrawn[0]);
    // No tree is drawn into more than one map it lies wholly inside: every
    // instance drawn counts once at most per map, and the sum stays below
    // five times the forest.
    EXPECT_LT(casters, 5 * static_cast<int>(demo->forest.forest.instanceCount));

    // The same frame with and without the receiver pass.
    demo->render();
    const std::vector<std::uint8_t> shaded = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    demo->shadows.maps.enabled = false;
    demo->render();
    const std::vector<std::uint8_t> unshaded = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    demo->shadows.maps.enabled = true;

    // Nothing is brighter for the shadows.
    int darker = 0;
    for (size_t i = 0; i < shaded.size(); i += 4) {
        EXPECT_LE(shaded[i], unshaded[i]);
        darker += shaded[i] + 8 < unshaded[i] ? 1 : 0;
    }
    EXPECT_GT(darker, kGlTestWidth * kGlTestHeight / 50);

    // The ground where the crown of a tree in view throws its shadow: the
    // point 40 units up its trunk, carried away from the sun onto the ground.
    const FrameView& view = demo->frameView();
    const Terrain& ground = demo->landscape.terrains[0];
    const Matrix4 clip = view.projectionMatrix * view.viewMatrix;
    const int bandY = kGlTestHeight / 8, bandHeight = kGlTestHeight * 3 / 4;
    int looked = 0, darkened = 0;
    for (const Matrix4& m : demo->forest.forest.instanceMatrices) {
        const Vector3 base(m[12], m[13], m[14]);
        const float distance = (base - view.cameraPosition).length();
        if (distance < 100.0f || distance > 800.0f) continue;
        const Vector3 crown = base + Vector3(0.0f, 0.0f, 40.0f);
        const Vector3 toSun = (view.sunPosition - crown).normalized();
        if (toSun.z <= 0.05f) continue;
        Vector3 shadow = crown - toSun * (40.0f / toSun.z);
        shadow.z = ground.heightAt(shadow.x, shadow.y);
        // Column-major: element (row r, column k) at m[4 k + r].
        float c[4];
        for (int r = 0; r < 4; ++r) {
            c[r] = clip[r] * shadow.x + clip[4 + r] * shadow.y + clip[8 + r] * shadow.z + clip[12 + r];
        }
        const float w = c[3];
        if (w <= 0.0f) continue;
        const int x = static_cast<int>((c[0] / w + 1.0f) * 0.5f * kGlTestWidth);
        const int y = bandY + static_cast<int>((c[1] / w + 1.0f) * 0.5f * bandHeight);
        if (x < 2 || x >= kGlTestWidth - 2 || y < bandY + 2 || y >= bandY + bandHeight - 2) continue;
        const double before = brightnessAround(unshaded, x, y);
        const double after = brightnessAround(shaded, x, y);
        if (before == after) continue;  // a tree in front hides that ground
        ++looked;
        darkened += after < 0.85 * before ? 1 : 0;
    }
    ASSERT_GT(looked, 0);
    EXPECT_GT(darkened, looked / 2) << darkened << " of " << looked;
}
