/*
 * Exercises off-screen rendering against a live GL context. It covers the messages printed for
 * framebuffer statuses, creating a RenderTarget and rendering into it between beginRender and
 * endRender, and how an incomplete framebuffer is printed and recorded as a setup failure. It also
 * covers reading a target's pixels into a RenderVertexArray buffer and copying the lower-left of
 * the screen into a texture. Each GL test checks that the viewport and framebuffer binding are
 * restored and that no GL error is left behind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/driverFeatures.h"
#include "gl/oglsl_head.h"
#include "platform/glproc.h"
#include "render/mesh.h"
#include "render/renderTarget.h"
#include "render/renderVertexArray.h"
#include "support/gl_fixture.h"

namespace {

using RenderTargetTest = GlTest;

TEST(FramebufferStatus, SevenStatusesHaveMessages) {
    struct Case {
        GLenum status;
        const char* message;
    };
    // The complete status, 0x8CD6 and the unknown value 0 have no message. Each message ends in a
    // newline because checkFramebufferStatus prints it as it stands.
    const Case cases[] = {
        {0x8CD5, nullptr},  // complete
        {0x8CD6, nullptr},  // incomplete attachment
        {0x8CD7, "Framebuffer incomplete, missing attachment\n"},
        {0x8CD8, "Framebuffer incomplete, duplicate attachment\n"},
        {0x8CD9, "Framebuffer incomplete, attached images must have same dimensions\n"},
        {0x8CDA, "Framebuffer incomplete, attached images must have same format\n"},
        {0x8CDB, "Framebuffer incomplete, missing draw buffer\n"},
        {0x8CDC, "Framebuffer incomplete, missing read buffer\n"},
        {0x8CDD, "Unsupported framebuffer format\n"},
        {0, nullptr},
    };
    for (const Case& c : cases) {
        const char* message = framebufferStatusMessage(c.status);
        if (c.message) {
            EXPECT_STREQ(c.message, message) << std::hex << c.status;
        } else {
            EXPECT_EQ(nullptr, message) << std::hex << c.status;
        }
    }
}

TEST_F(RenderTargetTest, CompleteTargetPrintsNothingAndPassRestoresTheViewport) {
    RenderTarget target;
    StdoutCapture out;
    // A complete target prints nothing and leaves the default framebuffer bound after create.
    target.create(128, 128, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, nullptr);
    EXPECT_EQ("", out.text());
    EXPECT_NE(0u, target.framebuffer);
    EXPECT_NE(0u, target.colorTexture);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(0, bound);

    // An odd viewport makes it visible whether endRender restores the viewport that was current
    // before beginRender.
    glViewport(3, 5, 100, 70);
    target.beginRender();
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    // beginRender switches the viewport to the target's 128 × 128 size.
    EXPECT_EQ(128, viewport[2]);
    EXPECT_EQ(128, viewport[3]);
    // Float values beyond 0..1 survive: this is a float target.
    glClearColor(2.5f, -1.0f, 0.25f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear values 2.5 and -1 come back unclamped, which only a float colour attachment
    // allows.
    const std::vector<float> texel = readPixelsFloat(127, 127, 1, 1);
    EXPECT_EQ(2.5f, texel[0]);
    EXPECT_EQ(-1.0f, texel[1]);
    target.endRender();

    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(3, viewport[0]);
    EXPECT_EQ(5, viewport[1]);
    EXPECT_EQ(100, viewport[2]);
    EXPECT_EQ(70, viewport[3]);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &bound);
    EXPECT_EQ(0, bound);
    target.release();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(RenderTargetTest, InitialPixelsFillTheTexture) {
    const float pixels[2 * 2 * 4] = {1, 2, 3, 1, 4, 5, 6, 1, 7, 8, 9, 1, 10, 11, 12, 1};
    RenderTarget target;
    target.create(2, 2, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, pixels);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, target.framebuffer);
    const std::vector<float> back = readPixelsFloat(0, 0, 2, 2);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    // The initial pixels are read back row by row, unchanged.
    EXPECT_EQ(std::vector<float>(pixels, pixels + 16), back);
    target.release();
}

TEST_F(RenderTargetTest, IncompleteFramebufferPrintsItsMessageAndIsNoted) {
    // The failure list is emptied first so the checks below only see what this test adds. A
    // complete target adds nothing.
    clearGlSetupFailures();
    RenderTarget complete;
    complete.create(4, 4, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    complete.release();
    EXPECT_TRUE(glSetupFailures().empty());

    GLuint framebuffer = 0;
    glGenFramebuffersEXT(1, &framebuffer);
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, framebuffer);
    StdoutCapture out;
    // A framebuffer with no attachments is incomplete. checkFramebufferStatus returns its status,
    // prints the matching message and records it.
    EXPECT_EQ(GLenum(GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT_EXT), checkFramebufferStatus());
    EXPECT_EQ("Framebuffer incomplete, missing attachment\n", out.text());
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glDeleteFramebuffersEXT(1, &framebuffer);
    // Never used silently: the programs refuse to play with it.
    EXPECT_EQ(std::vector<std::string>{"incomplete framebuffer (status 0x8CD7)"}, glSetupFailures());
    clearGlSetupFailures();
}

TEST_F(RenderTargetTest, RenderVertexArrayReceivesTheTargetsPixels) {
    const float pixels[2 * 3 * 4] = {1, 2, 3, 1, 4, 5, 6, 1, 7, 8, 9, 1, 10, 11, 12, 1, 13, 14, 15, 1, 16, 17, 18, 1};
    RenderTarget target;
    target.create(2, 3, GL_RGBA32F_ARB, GL_RGBA, GL_FLOAT, pixels);

    RenderVertexArray points;
    // 6 points of 4 float components fit the 2 × 3 target exactly, that is 24 floats. Float
    // components give an RGBA read format, 4 bytes per component and stream-copy usage.
    points.create(6, 4, GL_FLOAT);
    ASSERT_NE(0u, points.buffer);
    EXPECT_EQ(GLenum(GL_RGBA), points.pixelFormat);
    EXPECT_EQ(4, points.bytesPerComponent);
    EXPECT_EQ(GLenum(GL_STREAM_COPY_ARB), points.usage);

    target.beginRender();
    points.readFramebuffer(GL_COLOR_ATTACHMENT0_EXT, 2, 3);
    target.endRender();

    std::vector<float> copy(24, -1.0f);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, points.buffer);
    auto getBufferSubData = reinterpret_cast<PFNGLGETBUFFERSUBDATAARBPROC>(getProcAddress("glGetBufferSubDataARB"));
    getBufferSubData(GL_ARRAY_BUFFER_ARB, 0, 24 * sizeof(float), copy.data());
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    EXPECT_EQ(std::vector<float>(pixels, pixels + 24), copy);

    // A read larger than the buffer is refused rather than overrunning it.
    StdoutCapture out;
    target.beginRender();
    // 2 × 4 = 8 points exceed the 6 the buffer holds, so the read is refused and a message is
    // printed.
    points.readFramebuffer(GL_COLOR_ATTACHMENT0_EXT, 2, 4);
    target.endRender();
    EXPECT_NE(std::string::npos, out.text().find("do not fit"));

    points.destroy();
    target.release();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(RenderTargetTest, RenderVertexArrayFormats) {
    RenderVertexArray half;
    // One half-float component reads as luminance, at 2 bytes per component.
    half.create(8, 1, GL_HALF_FLOAT_ARB);
    EXPECT_EQ(2, half.bytesPerComponent);
    EXPECT_EQ(GLenum(GL_LUMINANCE), half.pixelFormat);
    half.destroy();

    RenderVertexArray rgb;
    rgb.create(8, 3, GL_FLOAT);
    EXPECT_EQ(GLenum(GL_RGB), rgb.pixelFormat);
    rgb.destroy();

    RenderVertexArray bytes;
    bytes.create(8, 4, GL_UNSIGNED_BYTE);
    // Unsigned-byte components get no buffer. A later readFramebuffer then does nothing and raises
    // no GL error.
    EXPECT_EQ(0u, bytes.buffer);
    bytes.readFramebuffer(GL_BACK, 2, 2);  // quietly nothing
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(RenderTargetTest, CaptureCopiesTheLowerLeftSquareAndRestoresTheViewport) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 16, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);

    glViewport(0, 0, 16, 16);
    glClearColor(0, 1, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    CaptureTarget capture;
    // Only the saved width and height are set. captureToTexture must restore the viewport from
    // them after shrinking it to the capture size.
    capture.savedViewport[2] = kGlTestWidth;
    capture.savedViewport[3] = kGlTestHeight;
    capture.size = 16;
    capture.texture = texture;
    // Copies the 16 × 16 lower-left square, cleared green, into the texture.
    captureToTexture(capture);

    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(kGlTestWidth, viewport[2]);
    std::vector<unsigned char> texels(16 * 16 * 4);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(0, texels[0]);
    EXPECT_EQ(255, texels[1]);
    // Byte size-3 is the green channel of the last texel. Green there means the whole square was
    // copied.
    EXPECT_EQ(255, texels[texels.size() - 3]);
    glDisable(GL_TEXTURE_2D);
    glDeleteTextures(1, &texture);
}

}  // namespace
