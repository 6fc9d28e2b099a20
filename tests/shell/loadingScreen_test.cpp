#include "shell/loadingScreen.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "demo/demo.h"
#include "gl/passState.h"
#include "platform/font.h"
#include "shell/mainLoop.h"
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
    EXPECT_EQ(defaultMatrixState, currentMatrixState()) << "the modelview matrix selected, no push left open";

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

// The screen after the last stage, "Loading" with all 14 dots, in windows of the
// dialog's sizes and the recorder's smallest: drawn into a framebuffer of that size.
TEST_F(GlTest, LoadingLineWithAllDotsEndsShortOfTheRightEdge) {
    const std::string text = loadingText(Demo::stageCount);
    const int sizes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 960}, {1600, 1200}, {320, 240}};
    for (const auto& size : sizes) {
        const int width = size[0], height = size[1];
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        GLuint framebuffer = 0, colour = 0;
        glGenFramebuffersEXT(1, &framebuffer);
        glGenRenderbuffersEXT(1, &colour);
        glBindRenderbufferEXT(GL_RENDERBUFFER_EXT, colour);
        glRenderbufferStorageEXT(GL_RENDERBUFFER_EXT, GL_RGBA8, width, height);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
        glFramebufferRenderbufferEXT(GL_FRAMEBUFFER_EXT, GL_COLOR_ATTACHMENT0_EXT, GL_RENDERBUFFER_EXT, colour);
        ASSERT_EQ(static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE_EXT), glCheckFramebufferStatusEXT(GL_FRAMEBUFFER_EXT));
        glViewport(0, 0, width, height);

        GLuint font = 0;
        createLoadingFont(&font, width, height, text.c_str());
        drawLoadingScreen(font, text.c_str());
        glReadBuffer(GL_COLOR_ATTACHMENT0_EXT);
        std::vector<std::uint8_t> rgba = readPixels(0, 0, width, height);
        glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
        glReadBuffer(GL_BACK);
        glDeleteFramebuffersEXT(1, &framebuffer);
        glDeleteRenderbuffersEXT(1, &colour);
        glDeleteLists(font, 256);
        glViewport(0, 0, kGlTestWidth, kGlTestHeight);

        int left = width, right = -1, bottom = height, top = -1;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                if (rgba[(static_cast<size_t>(y) * width + x) * 4] < 200) continue;  // white-grey text only
                left = std::min(left, x), right = std::max(right, x);
                bottom = std::min(bottom, y), top = std::max(top, y);
            }
        }
        // From the raster position (0.4, -0.7) as ever, wholly inside, the last dot
        // well short of the right edge (1/100 of the width at least).
        const int rasterX = static_cast<int>(0.7f * width), rasterY = static_cast<int>(0.15f * height);
        ASSERT_GE(right, 0) << "no text";
        EXPECT_NEAR(left, rasterX, 3);
        EXPECT_LT(right, width - width / 100);
        EXPECT_LE(bottom, rasterY);  // the g's tail
        EXPECT_GT(top, rasterY + height / 60);
        EXPECT_LT(top, rasterY + height / 24);
    }
}

}  // namespace
