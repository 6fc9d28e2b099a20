// The sea in the film: hidden until the final scene, then reflected into its
// own target and drawn, leaving the framebuffer, the viewport and the GL
// state as it found them.
#include <gtest/gtest.h>

#include <memory>

#include "demo/demo.h"
#include "gl/passState.h"
#include "support/gl_fixture.h"

namespace {

// The picture band is three quarters of the window's height, 256 * 3 / 4 = 192 rows, and is the
// height handed to every load stage.
constexpr int bandHeight = kGlTestHeight * 3 / 4;

// One Demo is shared by every test of this suite and loaded once through all its stages, so the
// film time one test reaches is where the next starts.
class OceanSceneTest : public GlTest {
protected:
    static void SetUpTestSuite() {
        // The context must be current before loading, because the stages make GL objects.
        ASSERT_TRUE(ensureGlContext());
        demo = new Demo();
        demo->liveSound = false;
        for (int stage = 0; stage < Demo::stageCount; ++stage) demo->loadStage(kGlTestWidth, bandHeight, stage);
    }
    static void TearDownTestSuite() { demo = nullptr; }  // its GL objects die with the context
    static Demo* demo;
};
Demo* OceanSceneTest::demo = nullptr;

// Reads the framebuffer binding now in effect; 0 means the window's own.
GLint boundFramebuffer() {
    GLint framebuffer = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    return framebuffer;
}

}  // namespace

TEST_F(OceanSceneTest, HiddenBeforeTheFinalSceneThenReflectedAndDrawn) {
    // Update times run at four times the cue's time, as in the shadow timeline test, so this is
    // the moment the final scene begins.
    const float finalScene = 4.0f * cueTime(Cue::finalScene);
    float t = 0.0f;
    // Half-second steps up to one second short of the final scene run every per-frame switch on
    // the way, so the hidden state seen here is the film's own.
    for (; t < finalScene - 1.0f; t += 0.5f) demo->update(t);
    demo->render();
    EXPECT_FALSE(demo->ocean.oceanVisible);
    EXPECT_EQ(0, demo->ocean.reflectionsDrawn);
    EXPECT_EQ(0, demo->ocean.surfacesDrawn);

    // Four seconds past the cue leaves time for the sea to be switched on.
    for (; t < finalScene + 4.0f; t += 0.5f) demo->update(t);
    ASSERT_TRUE(demo->ocean.oceanVisible);

    // Drawn from a framebuffer of the caller's, as the recorder does.
    GLuint target = 0, colour = 0, depth = 0;
    // The caller's target: a colour renderbuffer and one depth-stencil renderbuffer, both the
    // window's size, so the test can see that drawing the reflection binds its own target and then
    // puts this one back.
    glGenFramebuffersEXT(1, &target);
    glGenRenderbuffersEXT(1, &colour);
    glGenRenderbuffersEXT(1, &depth);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, kGlTestWidth, kGlTestHeight);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, depth);
    glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_DEPTH24_STENCIL8_EXT, kGlTestWidth, kGlTestHeight);
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_DEPTH_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
    // The one depth-stencil renderbuffer serves both the depth and the stencil attachment.
    glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_STENCIL_ATTACHMENT_EXT, GL_RENDERBUFFER_EXT, depth);
    glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, 0);
    ASSERT_EQ(static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT), glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT));

    // An offset viewport that is not the window's, so a reflection that left 0, 0 or the full size
    // behind would show.
    glViewport(3, 5, 200, 100);
    demo->ocean.drawReflection(demo->frameView());
    EXPECT_EQ(1, demo->ocean.reflectionsDrawn);
    EXPECT_EQ(static_cast<GLint>(target), boundFramebuffer());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(3, viewport[0]);
    EXPECT_EQ(5, viewport[1]);
    EXPECT_EQ(200, viewport[2]);
    EXPECT_EQ(100, viewport[3]);
    GLint frontFace = 0;
    glGetIntegerv(GL_FRONT_FACE, &frontFace);
    // Mirroring flips the triangle winding, so the front face must come back to counter-clockwise.
    EXPECT_EQ(GL_CCW, frontFace);
    EXPECT_EQ(defaultPassState, currentPassState());
    EXPECT_EQ(0, dirtyTextureUnits());

    // Below the horizon the reflection holds the mirrored sky and hills;
    // above it the mirrored view would look under the water, which the near
    // plane cuts away, so the clear colour (transparent black) stays.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, demo->ocean.ocean.reflectionFramebuffer);
    // The lowest and the highest 64 rows of the reflection target, four bytes to a pixel.
    const std::vector<std::uint8_t> bottom = readPixels(0, 0, kReflectionSize, 64);
    const std::vector<std::uint8_t> top = readPixels(0, kReflectionSize - 64, kReflectionSize, 64);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target);
    int drawnBelow = 0, drawnAbove = 0;
    for (std::size_t k = 0; k < bottom.size(); k += 4) {
        // A pixel counts as drawn when any of its four bytes is non-zero; the comparison adds 0 or
        // 1.
        drawnBelow += bottom[k] + bottom[k + 1] + bottom[k + 2] + bottom[k + 3] > 0;
        drawnAbove += top[k] + top[k + 1] + top[k + 2] + top[k + 3] > 0;
    }
    // Every pixel of the lower band must be drawn and none of the upper one.
    EXPECT_EQ(kReflectionSize * 64, drawnBelow);
    EXPECT_EQ(0, drawnAbove);

    // The window's viewport again before a whole frame is drawn.
    glViewport(0, 0, kGlTestWidth, kGlTestHeight);
    demo->render();
    // A frame draws the reflection once more and the surface once, so the counters reach 2 and 1.
    EXPECT_EQ(2, demo->ocean.reflectionsDrawn);
    EXPECT_EQ(1, demo->ocean.surfacesDrawn);
    EXPECT_EQ(static_cast<GLint>(target), boundFramebuffer());
    // Drawing the sea outside a frame must leave the default state too.
    demo->ocean.draw(demo->frameView());
    EXPECT_EQ(defaultPassState, currentPassState());
    EXPECT_EQ(0, dirtyTextureUnits());

    // The window framebuffer is bound again before the target is deleted, so later tests draw to
    // the window.
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &target);
    glDeleteRenderbuffersEXT(1, &colour);
    glDeleteRenderbuffersEXT(1, &depth);
}

// Fresh scenes outside any Demo, with only the ocean stage run.
TEST_F(GlTest, OceanStageBuildsTheSeaAndSaysSo) {
    LandscapeScene landscape;
    FilmCamera camera;
    OceanScene sea(landscape, camera);
    StdoutCapture out;
    sea.loadStage(static_cast<int>(LoadStage::ocean));
    EXPECT_EQ("init ocean\n", out.text());  // a complete target prints nothing more

    EXPECT_NE(0u, sea.ocean.reflectionFramebuffer);
    EXPECT_NE(0u, sea.ocean.reflectionDepth);
    // Element 14 of a column-major matrix is its z translation, here -950; the mirror maps the
    // origin to z = -1900 = 2 * -950, a reflection through that height.
    EXPECT_EQ(-950.0f, sea.ocean.waterMatrix[14]);
    EXPECT_EQ(Vector3(0, 0, -1900), transformPoint(sea.ocean.mirrorMatrix, Vector3(0, 0, 0)));
    // The water is a single four-vertex quad.
    EXPECT_EQ(4u, sea.ocean.waterPlane.vertices.size());

    GLint width = 0, height = 0, format = 0, wrap = 0;
    glBindTexture(GL_TEXTURE_2D, sea.ocean.reflectionTexture);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &height);
    EXPECT_EQ(512, width);
    EXPECT_EQ(512, height);
    glBindTexture(GL_TEXTURE_2D, sea.ocean.waveNormalMap);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &width);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &wrap);
    EXPECT_EQ(128, width);
    // The wave normal map is 128 texels wide, RGB8, and repeats so it can tile across the water.
    EXPECT_EQ(GL_RGB8, format);
    EXPECT_EQ(GL_REPEAT, wrap);
    glBindTexture(GL_TEXTURE_2D, 0);
    // The stage leaves the window framebuffer bound.
    EXPECT_EQ(0, boundFramebuffer());
}
