// The staged loader and the frame's frame: stage order and results, the end
// of loading, and the GL state a frame leaves behind. Runs in the shared
// headless context (256 x 256, so the picture band is 256 x 192 at y = 32).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "demo/demo.h"
#include "demo/vignette.h"
#include "support/gl_fixture.h"

namespace {

constexpr int bandHeight = kGlTestHeight * 3 / 4;

class Loader : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        demo->liveSound = false;  // no sound thread in the tests
    }

    void loadAll() {
        for (int stage = 0; stage < Demo::stageCount; ++stage)
            ASSERT_EQ(1, demo->loadStage(kGlTestWidth, bandHeight, stage)) << "stage " << stage;
    }

    std::unique_ptr<Demo> demo = std::make_unique<Demo>();
};

}  // namespace

TEST_F(Loader, ConstructorMakesNoGlObjectsAndStartsFromIdentities) {
    EXPECT_EQ(Matrix4(), demo->viewMatrix);
    EXPECT_EQ(Matrix4(), demo->projectionMatrix);
    EXPECT_EQ(Matrix4(), demo->worldMatrix);
    EXPECT_EQ(Matrix4(), demo->waterMatrix);
    for (const Matrix4& m : demo->bonePaletteRest) EXPECT_EQ(Matrix4(), m);
    EXPECT_EQ(0u, demo->titleFontBase);
    EXPECT_EQ(0u, demo->vignetteTexture);
    EXPECT_EQ(0, demo->cameraKeyCount(0));
}

TEST_F(Loader, StageZeroSetsFontCameraProjectionAndSun) {
    ASSERT_EQ(1, demo->loadStage(kGlTestWidth, bandHeight, 0));
    EXPECT_NE(0u, demo->titleFontBase);
    EXPECT_TRUE(glIsList(demo->titleFontBase + 'O'));
    EXPECT_EQ(25, demo->cameraKeyCount(0));
    EXPECT_EQ(15, demo->cameraKeyCount(9));
    EXPECT_EQ(viewTowards(Vector3(-3071, -2421, 262), Vector3(-3257, -1448, 125), Vector3(0, 0, 1)),
              demo->viewMatrix);
    EXPECT_EQ(kGlTestWidth, demo->renderWidth);
    EXPECT_EQ(bandHeight, demo->renderHeight);
    EXPECT_EQ(perspectiveMatrix(60.0f, 256.0f / 192.0f, 1.0f, 10000000.0f), demo->projectionMatrix);
    EXPECT_EQ(1.5f, demo->sunAngle);
    // The sun stands in the plane x = y, low over the horizon (1.5 rad from
    // the zenith), 1415097 units away.
    EXPECT_NEAR(1415097.0f * std::sin(1.5f) / std::sqrt(2.0f), demo->sunPosition.x, 1.0f);
    EXPECT_EQ(demo->sunPosition.x, demo->sunPosition.y);
    EXPECT_NEAR(1415097.0f * std::cos(1.5f), demo->sunPosition.z, 1.0f);
}

TEST_F(Loader, FourteenStagesThenNothingHowEverOftenAsked) {
    loadAll();
    EXPECT_NE(0u, demo->overlayProgram.program);  // stage 5
    EXPECT_NE(0u, demo->vignetteTexture);         // stage 13

    const GLuint vignette = demo->vignetteTexture;
    const Matrix4 view = demo->viewMatrix;
    demo->segment = 3;  // a stray rerun of stage 13 would reset it
    for (int stage : {14, 15, 14, 100, 1 << 30}) EXPECT_EQ(0, demo->loadStage(kGlTestWidth, bandHeight, stage));
    EXPECT_EQ(vignette, demo->vignetteTexture);
    EXPECT_EQ(view, demo->viewMatrix);
    EXPECT_EQ(3, demo->segment);
    EXPECT_FALSE(glIsTexture(vignette + 1)) << "no further texture was made";
}

TEST_F(Loader, LastStageSetsTheTimelineStartValues) {
    demo->segment = 5;
    demo->segmentStart = 9.0f;
    demo->oceanVisible = 1;
    demo->creditsAlpha = 0.5f;
    demo->terrainCloudShade = 0.3f;
    loadAll();
    EXPECT_EQ(0, demo->segment);
    EXPECT_EQ(0.0f, demo->segmentStart);
    EXPECT_EQ(0.0f, demo->terrainCloudShade);
    EXPECT_EQ(0.0f, demo->cloudTime);
    EXPECT_EQ(0.0f, demo->creditsAlpha);
    EXPECT_EQ(0.0f, demo->creditsTime);
    const unsigned char on[] = {demo->ropesVisible, demo->townVisible, demo->otherPylonsVisible, demo->townDaylight};
    for (unsigned char flag : on) EXPECT_EQ(1, flag);
    const unsigned char off[] = {demo->oceanVisible, demo->brokenSpanOnly, demo->pylonShadows, demo->cloudShadows,
                                 demo->shadowPassEveryFrame};
    for (unsigned char flag : off) EXPECT_EQ(0, flag);
    EXPECT_EQ(Vector4(0.9f, 0.7f, 0.5f, 1.0f), demo->skyColour1);
    EXPECT_EQ(Vector4(0.5f, 0.7f, 1.0f, 1.0f), demo->skyColour2);
    EXPECT_EQ(1.0f, demo->skyBlend);
}

TEST_F(Loader, VignetteTextureHoldsBlackWithItsAlpha) {
    const GLuint texture = makeVignetteTexture();
    std::vector<unsigned char> texels(vignetteSize * vignetteSize * 4);
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    auto texel = [&](int x, int y) { return &texels[(static_cast<size_t>(y) * vignetteSize + x) * 4]; };
    EXPECT_EQ(0, texel(512, 512)[3]);
    EXPECT_EQ(68, texel(0, 512)[3]);
    EXPECT_EQ(vignetteAlpha(77, 900), texel(77, 900)[3]);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(0, texel(3, 1000)[c]);
}

TEST_F(Loader, FrameLeavesWholeViewportBlendOffDepthOnAndBlackBars) {
    loadAll();
    ASSERT_EQ(0, demo->update(0.0f));
    glClearColor(1, 1, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    demo->render();

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(0, viewport[0]);
    EXPECT_EQ(0, viewport[1]);
    EXPECT_EQ(kGlTestWidth, viewport[2]);
    EXPECT_EQ(kGlTestHeight, viewport[3]);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    // The title is hidden at t = 0: the bars are black, the band shows the
    // landscape, and the white clear is gone everywhere (the vignette blend
    // writes alpha, which nobody reads).
    for (int y : {0, 31, 224, 255}) {
        const Rgba pixel = readPixel(128, y);
        EXPECT_EQ(Rgba(0, 0, 0, pixel.a), pixel) << "row " << y;
    }
    for (int y : {32, 128, 223}) {
        const Rgba pixel = readPixel(128, y);
        EXPECT_NE(Rgba(255, 255, 255, pixel.a), pixel) << "row " << y;
        EXPECT_NE(Rgba(0, 0, 0, pixel.a), pixel) << "row " << y;
    }
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_TEXTURE_3D);
}
