// The staged loader and the frame's frame: stage order and results, the end
// of loading, and the GL state a frame leaves behind. Runs in the shared
// headless context (256 x 256, so the picture band is 256 x 192 at y = 32).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "demo/demo.h"
#include "demo/vignette.h"
#include "gl/extensions.h"
#include "gl/passState.h"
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
    EXPECT_EQ(Matrix4(), demo->camera.viewMatrix);
    EXPECT_EQ(Matrix4(), demo->projectionMatrix);
    EXPECT_EQ(Matrix4(), demo->worldMatrix);
    for (const Matrix4& m : demo->pylons.line.bonePaletteRest) EXPECT_EQ(Matrix4(), m);
    EXPECT_EQ(0u, demo->overlay.titleFontBase);
    EXPECT_EQ(0u, demo->overlay.vignetteTexture);
    EXPECT_EQ(0, demo->camera.cameraKeyCount(0));
}

TEST_F(Loader, StageZeroSetsFontCameraProjectionAndSun) {
    ASSERT_EQ(1, demo->loadStage(kGlTestWidth, bandHeight, 0));
    EXPECT_NE(0u, demo->overlay.titleFontBase);
    EXPECT_TRUE(glIsList(demo->overlay.titleFontBase + 'O'));
    EXPECT_EQ(25, demo->camera.cameraKeyCount(0));
    EXPECT_EQ(15, demo->camera.cameraKeyCount(9));
    EXPECT_EQ(viewTowards(Vector3(-3071, -2421, 262), Vector3(-3257, -1448, 125), Vector3(0, 0, 1)),
              demo->camera.viewMatrix);
    EXPECT_EQ(kGlTestWidth, demo->renderWidth);
    EXPECT_EQ(bandHeight, demo->renderHeight);
    EXPECT_EQ(perspectiveMatrix(60.0f, 256.0f / 192.0f, 1.0f, 10000000.0f), demo->projectionMatrix);
    EXPECT_EQ(1.5f, demo->landscape.sky.sunAngle);
    // The sun stands in the plane x = y, low over the horizon (1.5 rad from
    // the zenith), 1415097 units away.
    EXPECT_NEAR(1415097.0f * std::sin(1.5f) / std::sqrt(2.0f), demo->landscape.sky.sunPosition.x, 1.0f);
    EXPECT_EQ(demo->landscape.sky.sunPosition.x, demo->landscape.sky.sunPosition.y);
    EXPECT_NEAR(1415097.0f * std::cos(1.5f), demo->landscape.sky.sunPosition.z, 1.0f);
}

TEST_F(Loader, FourteenStagesThenNothingHowEverOftenAsked) {
    loadAll();
    EXPECT_NE(0u, demo->overlay.overlayProgram.program);  // stage 5
    EXPECT_NE(0u, demo->overlay.vignetteTexture);         // stage 13

    const GLuint vignette = demo->overlay.vignetteTexture;
    // The last texture loading made (its warm-up draw may make some after the vignette).
    GLuint last = vignette;
    while (glIsTexture(last + 1)) ++last;
    const Matrix4 view = demo->camera.viewMatrix;
    demo->camera.segment = 3;  // a stray rerun of stage 13 would reset it
    for (int stage : {14, 15, 14, 100, 1 << 30}) EXPECT_EQ(0, demo->loadStage(kGlTestWidth, bandHeight, stage));
    EXPECT_EQ(vignette, demo->overlay.vignetteTexture);
    EXPECT_EQ(view, demo->camera.viewMatrix);
    EXPECT_EQ(3, demo->camera.segment);
    EXPECT_FALSE(glIsTexture(last + 1)) << "no further texture was made";
}

TEST_F(Loader, LastStageSetsTheTimelineStartValues) {
    demo->camera.segment = 5;
    demo->camera.segmentStart = 9.0f;
    demo->overlay.creditsAlpha = 0.5f;
    demo->landscape.sky.terrainCloudShade = 0.3f;
    loadAll();
    EXPECT_EQ(0, demo->camera.segment);
    EXPECT_EQ(0.0f, demo->camera.segmentStart);
    EXPECT_EQ(0.0f, demo->landscape.sky.terrainCloudShade);
    EXPECT_EQ(0.0f, demo->landscape.sky.cloudTime);
    EXPECT_EQ(0.0f, demo->overlay.creditsAlpha);
    EXPECT_EQ(0.0f, demo->overlay.creditsTime);
    const bool on[] = {demo->cables.ropesVisible(), demo->pylons.line.otherPylonsVisible};
    for (bool flag : on) EXPECT_TRUE(flag);
    const bool off[] = {demo->cables.brokenSpanOnly, demo->pylons.walkingPylon.pylonShadows(),
                        demo->landscape.sky.cloudShadows, demo->landscape.sky.shadowPassEveryFrame};
    for (bool flag : off) EXPECT_FALSE(flag);
    EXPECT_EQ(Vector4(0.9f, 0.7f, 0.5f, 1.0f), demo->landscape.sky.skyColour1);
    EXPECT_EQ(Vector4(0.5f, 0.7f, 1.0f, 1.0f), demo->landscape.sky.skyColour2);
    EXPECT_EQ(1.0f, demo->landscape.sky.skyBlend);
}

// The end of loading draws, unseen, what the film draws later with other
// programs and states (the sea, a strike, the town at night, the per-frame
// shadow maps): the film must find the GL state and its scenes as if it had
// not.
TEST_F(Loader, WarmUpLeavesTheGlStateAndTheScenesAsTheFilmStartsFromThem) {
    GLint scissorBox[4];
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    loadAll();

    GLint viewport[4], box[4], framebuffer = -1, program = -1;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_SCISSOR_BOX, box);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    const GLint window[4] = {0, 0, kGlTestWidth, kGlTestHeight};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(window[i], viewport[i]) << i;
        EXPECT_EQ(scissorBox[i], box[i]) << i;
    }
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    EXPECT_EQ(0, framebuffer);
    EXPECT_EQ(0, program);
    EXPECT_EQ(defaultPassState, currentPassState());
    EXPECT_EQ(defaultMatrixState, currentMatrixState());
    EXPECT_EQ(0, dirtyTextureUnits());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

    EXPECT_FALSE(demo->ocean.oceanVisible);
    EXPECT_EQ(0, demo->ocean.reflectionsDrawn);
    EXPECT_EQ(0, demo->ocean.surfacesDrawn);
    EXPECT_FALSE(demo->lightning.strike.strikeActive);
    EXPECT_TRUE(demo->town.townDaylight);
    EXPECT_EQ(0.0f, demo->town.townTime);
    EXPECT_FALSE(demo->pylons.walkingPylon.pylonShadows());
    // The maps are first rendered by the film's first frame.
    const ShadowMaps& maps = demo->shadows.maps;
    EXPECT_TRUE(demo->shadows.firstShadowRender);
    EXPECT_TRUE(maps.enabled);
    for (int i = 0; i < ShadowMaps::mapCount; ++i) {
        EXPECT_EQ(0, maps.castersDrawn[i]) << "map " << i;
        EXPECT_FALSE(maps.holdsClear[i]) << "map " << i;
        EXPECT_TRUE(maps.volumes[i].empty()) << "map " << i;
    }
    // And the film starts from its first moment.
    EXPECT_EQ(0, demo->update(0.0f));
    EXPECT_EQ(0.0f, demo->frameView().time);
    EXPECT_EQ(0, demo->camera.segment);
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
