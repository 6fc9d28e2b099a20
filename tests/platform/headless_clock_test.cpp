/*
 * Checks the platform layer's millisecond clock and its offscreen GL context.
 * HeadlessContext::create must make a context current whose default framebuffer is a pbuffer of
 * the asked size, with 24 depth, 8 stencil and 8-bit colour and alpha channels. getProcAddress
 * resolves entry points only while such a context exists, and destroy clears both. The tests also
 * check that several contexts can live side by side, that fixed-function drawing works, and that a
 * bad size is refused with an error() text.
 */
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/glproc.h"
#include "platform/headless.h"

namespace {

TEST(Clock, CountsWholeMillisecondsForward) {
    const std::int32_t before = clockMilliseconds();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int32_t after = clockMilliseconds();
    // The difference may exceed 20 because sleep_for can oversleep, but it may never fall short.
    // The clock must also never be negative.
    EXPECT_GE(after - before, 20);
    EXPECT_GE(before, 0);
}

TEST(Headless, PbufferIsFramebufferZeroWithTheAskedFormat) {
    HeadlessContext context;
    // The message streams error() so a failed creation shows the reason it gives.
    ASSERT_TRUE(context.create(64, 32)) << context.error();
    EXPECT_NE(nullptr, getProcAddress("glCreateProgramObjectARB"));

    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    // Elements 2 and 3 of GL_VIEWPORT are width and height, so the initial viewport must cover
    // exactly the asked 64x32.
    EXPECT_EQ(64, viewport[2]);
    EXPECT_EQ(32, viewport[3]);
    GLint bits[4] = {};
    glGetIntegerv(GL_DEPTH_BITS, &bits[0]);
    glGetIntegerv(GL_STENCIL_BITS, &bits[1]);
    glGetIntegerv(GL_RED_BITS, &bits[2]);
    glGetIntegerv(GL_ALPHA_BITS, &bits[3]);
    EXPECT_EQ(24, bits[0]);
    EXPECT_EQ(8, bits[1]);
    EXPECT_EQ(8, bits[2]);
    EXPECT_EQ(8, bits[3]);

    // Fixed-function drawing (compatibility profile) lands in the pbuffer.
    glClearColor(0, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 0, 0, 1);
    // The quad spans normalized x from -1 to 0, which is the left half. On a 64-pixel width, x = 0
    // maps to pixel 32.
    glBegin(GL_QUADS);
    glVertex2f(-1, -1);
    glVertex2f(0, -1);
    glVertex2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    context.swapBuffers();
    unsigned char left[4] = {}, right[4] = {};
    // Pixel 10 lies inside the red quad and pixel 50 lies in the blue cleared half. Reading after
    // swapBuffers checks that the swap keeps the pixels readable.
    glReadPixels(10, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, left);
    glReadPixels(50, 10, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, right);
    EXPECT_EQ(255, left[0]);
    EXPECT_EQ(0, left[2]);
    EXPECT_EQ(255, right[2]);
    EXPECT_EQ(0, right[0]);

    context.destroy();
    EXPECT_FALSE(context.isValid());
    // After destroy, lookups must fail again, so no entry point outlives its context.
    EXPECT_EQ(nullptr, getProcAddress("glCreateProgramObjectARB"));
}

TEST(Headless, ContextsComeAndGoIndependently) {
    HeadlessContext first, second;
    ASSERT_TRUE(first.create(16, 16)) << first.error();
    ASSERT_TRUE(second.create(8, 8)) << second.error();
    second.destroy();
    // The first context still works after the second is gone.
    ASSERT_TRUE(first.makeCurrent());
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    unsigned char pixel[4] = {};
    // Pixel (15, 15) is the last one of the 16x16 first context, so this reads its own framebuffer
    // and not the smaller 8x8 one.
    glReadPixels(15, 15, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    EXPECT_EQ(255, pixel[1]);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    const std::string version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // The version string must name a compatibility profile, which the glBegin drawing in the
    // pbuffer test relies on.
    EXPECT_NE(std::string::npos, version.find("Compatibility")) << version;
}

TEST(Headless, RefusesAnEmptyPictureWithAReason) {
    HeadlessContext context;
    // A zero width fails even though the height is valid.
    EXPECT_FALSE(context.create(0, 480));
    EXPECT_NE(std::string::npos, context.error().find("size"));
}

}  // namespace
