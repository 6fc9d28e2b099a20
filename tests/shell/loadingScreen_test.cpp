#include "shell/loadingScreen.h"

#include "platform/font.h"
#include "support/gl_fixture.h"

namespace {

TEST_F(GlTest, LoadingScreenShowsGreyTextLowRightOnDarkBlue) {
    GLuint font = 0;
    createBitmapFont(&font, -24, "New Courier", 0, 0, 700, 0);

    // Whatever colour and matrices the previous stage left behind must not matter.
    glColor4f(1, 0, 0, 1);
    glMatrixMode(GL_MODELVIEW);
    glTranslatef(-0.5f, 0.5f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glScalef(0.5f, 0.5f, 1.0f);

    drawLoadingScreen(font, "Loading . .");

    const Rgba background(9, 35, 55, 0);
    const Rgba text(230, 230, 230, 255);
    // The raster position (0.4, -0.7) is pixel (179.2, 38.4) of the 256 x 256 picture.
    int textPixels = 0;
    std::vector<std::uint8_t> rgba = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    for (int y = 0; y < kGlTestHeight; ++y) {
        for (int x = 0; x < kGlTestWidth; ++x) {
            const std::uint8_t* p = &rgba[(static_cast<size_t>(y) * kGlTestWidth + x) * 4];
            Rgba pixel(p[0], p[1], p[2], p[3]);
            if (nearlyEqual(pixel, background)) continue;
            ASSERT_TRUE(nearlyEqual(pixel, text)) << pixel << " at " << x << "," << y;
            ASSERT_GE(x, 179);
            ASSERT_GE(y, 30);
            ASSERT_LT(y, 38 + 24);
            ++textPixels;
        }
    }
    EXPECT_GT(textPixels, 50);
}

}  // namespace
