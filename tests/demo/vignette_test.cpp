// The vignette's darkening values.
#include "demo/vignette.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "demo/overlayScene.h"
#include "gl/passState.h"
#include "render/mesh.h"
#include "support/gl_fixture.h"

TEST(Vignette, AlphaAtCentreEdgesAndCorners) {
    EXPECT_EQ(0, vignetteAlpha(512, 512));
    EXPECT_EQ(68, vignetteAlpha(0, 512));  // 229.5 * (512/768)^3
    EXPECT_EQ(68, vignetteAlpha(1024, 512));
    EXPECT_EQ(28, vignetteAlpha(512, 296));                       // 229.5 * (216/432)^3 = 28.7
    EXPECT_EQ(vignetteAlpha(100, 300), vignetteAlpha(924, 724));  // symmetric about the centre
}

TEST(Vignette, StaysBelow230InsideThePictureRowsAndWrapsOnlyUnderTheBars) {
    int largestInside = 0;
    for (int y = 128; y <= 896; ++y)
        for (int x = 0; x < 1024; ++x) largestInside = std::max<int>(largestInside, vignetteAlpha(x, y));
    EXPECT_LE(largestInside, 229);
    EXPECT_GE(largestInside, 225);  // the picture's corners are darkened strongly
    // Row 0 lies under the top bar: 229.5 * (512/432)^3 = 382 at its centre
    // column, whose low 8 bits are stored.
    EXPECT_EQ(382 & 0xff, vignetteAlpha(512, 0));
}

namespace {

class WindowVignetteTest : public GlTest {};

// The picture darkened by a texture drawn over the whole viewport, blended
// as the overlay blends.
std::vector<std::uint8_t> darkened(ShaderProgram& program, GLuint texture) {
    glClearColor(0.8f, 0.55f, 0.3f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ScopedPass pass(defaultPassState.withoutDepthTest().withBlend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), 1);
    loadMatrices(Matrix4(), Matrix4());
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    program.bind();
    program.bindTexture("t", GL_TEXTURE_2D, texture);
    drawFullScreenQuad();
    program.unbind();
    return readPixels(0, 0, kGlTestWidth, kGlTestHeight);
}

}  // namespace

TEST_F(WindowVignetteTest, DarkensEveryPixelAsTheBigTextureDoes) {
    OverlayScene overlay;
    ASSERT_EQ(overlay.overlayProgram.buildNamed("overlay"), 1);
    overlay.vignetteTexture = makeVignetteTexture();
    const std::vector<std::uint8_t> big = darkened(overlay.overlayProgram, overlay.vignetteTexture);

    GLint window[4];
    glGetIntegerv(GL_VIEWPORT, window);
    GLuint small = 0;
    {
        ScopedPass pass(defaultPassState.withoutDepthTest().withBlend(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA), 1);
        loadMatrices(Matrix4(), Matrix4());
        small = overlay.windowVignetteTexture(window);
    }
    EXPECT_EQ(overlay.windowVignette.width, window[2]);
    EXPECT_TRUE(darkened(overlay.overlayProgram, small) == big);

    // Another window size makes it anew; the same size keeps it.
    const GLint other[4] = {0, 0, window[2] / 2, window[3]};
    EXPECT_EQ(overlay.windowVignetteTexture(window), small);
    overlay.windowVignetteTexture(other);
    EXPECT_EQ(overlay.windowVignette.width, window[2] / 2);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
