/*
 * Implements the shared GL test fixture: one process-wide headless context created on the first
 * ensureGlContext call, plus pixel read-back and PNG helpers. SharedContext records whether
 * creation was tried, whether it succeeded and the error line, so a failure is met once and its
 * line repeated to every later test instead of retrying. GlTest::SetUp ensures the context and
 * then resets the common state; TearDown waits for outstanding GL work only when the context is
 * ready. readPixels returns rows bottom-up, and savePng reverses them to write the top row first.
 */
#include "support/gl_fixture.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "gl/driverFeatures.h"
#include "gl/passState.h"
#include "platform/headless.h"

namespace {

struct SharedContext {
    HeadlessContext context;
    // tried is set before the attempt, so a failed creation is never attempted again; ready
    // becomes true only after both the context and the driver check succeed.
    bool tried = false;
    bool ready = false;
    std::string error;
};

SharedContext& shared() {
    // Lives until the process ends; the driver tears it down with the process.
    static SharedContext* instance = new SharedContext;
    return *instance;
}

void resetCommonState() {
    glBindFramebufferEXT(GL_FRAMEBUFFER_EXT, 0);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glUseProgramObjectARB(0);
    glActiveTextureARB(GL_TEXTURE0_ARB);
    glClientActiveTextureARB(GL_TEXTURE0_ARB);
    glBindTexture(GL_TEXTURE_2D, 0);
    glViewport(0, 0, kGlTestWidth, kGlTestHeight);
    loadIdentityMatrices();
    glClearColor(0, 0, 0, 0);
    glReadBuffer(GL_BACK);
    glDrawBuffer(GL_BACK);
    // Pack alignment 1 makes read-back rows tightly packed, matching the width * 4 row stride the
    // helpers and tests index with; unpack alignment 4 is the GL default.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Drains every pending error flag so a test's own glGetError checks see only errors it caused.
    while (glGetError() != GL_NO_ERROR) {
    }
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const Rgba& c) {
    return out << "rgba(" << int(c.r) << ", " << int(c.g) << ", " << int(c.b) << ", " << int(c.a) << ")";
}

bool nearlyEqual(const Rgba& a, const Rgba& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
           std::abs(a.a - b.a) <= tolerance;
}

bool ensureGlContext(std::string* error) {
    SharedContext& s = shared();
    if (!s.tried) {
        s.tried = true;
        if (!s.context.create(kGlTestWidth, kGlTestHeight)) {
            s.error = s.context.error();
        } else if (!checkCurrentGlDriver(s.error)) {
            // The film's own check (gl/driverFeatures.h): its line is the reason.
        } else {
            s.ready = true;
        }
    }
    // The error string is filled only on failure and only when a pointer was given.
    if (!s.ready && error) *error = s.error;
    return s.ready;
}

std::vector<std::uint8_t> readPixels(int x, int y, int width, int height) {
    // Sized in size_t so width * height * 4 is not computed in int; pack alignment is set again
    // because a test may have changed it since SetUp.
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

Rgba readPixel(int x, int y) {
    const std::vector<std::uint8_t> p = readPixels(x, y, 1, 1);
    return Rgba(p[0], p[1], p[2], p[3]);
}

std::vector<float> readPixelsFloat(int x, int y, int width, int height) {
    std::vector<float> pixels(static_cast<std::size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_FLOAT, pixels.data());
    return pixels;
}

bool savePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba) {
    // Non-positive sizes and buffers shorter than width * height * 4 bytes are rejected before the
    // file is opened, so no file is created for them.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<std::size_t>(width) * height * 4) return false;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports errors by jumping back to this setjmp with a nonzero result; the writing is
    // then skipped, ok stays false and the cleanup below still runs.
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // Writing the last row in memory first turns GL's bottom-up order into PNG's top-down
        // order.
        for (int row = height - 1; row >= 0; --row) {
            png_write_row(png, const_cast<png_bytep>(&rgba[static_cast<std::size_t>(row) * width * 4]));
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    // Passes null for whichever struct was never created, so cleanup covers every failure point
    // above.
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // A failing fclose, where buffered data reaches the file, also makes the result false.
    if (std::fclose(file) != 0) ok = false;
    return ok;
}

bool saveFramebufferPng(const std::string& path) {
    return savePng(path, kGlTestWidth, kGlTestHeight, readPixels(0, 0, kGlTestWidth, kGlTestHeight));
}

void GlTest::SetUp() {
    std::string error;
    // A fatal failure in SetUp makes googletest skip the test body; resetCommonState is not
    // reached in that case.
    if (!ensureGlContext(&error)) GTEST_FAIL() << "no headless GL context: " << error;
    resetCommonState();
}

void GlTest::TearDown() {
    if (!shared().ready) return;
    // Leave nothing half-finished for the next test.
    glFinish();
}
