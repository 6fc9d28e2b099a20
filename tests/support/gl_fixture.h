#pragma once
// The shared headless GL fixture for tests.
//
// Derive GL tests from GlTest:
//
//     #include "support/gl_fixture.h"
//     TEST_F(GlTest, ClearsToRed) { ...; EXPECT_EQ(Rgba(255, 0, 0, 255), readPixel(0, 0)); }
//     class MyGlTest : public GlTest {};   // for a fixture of your own
//
// One EGL context (Mesa, surfaceless, compatibility profile, RGBA8 / depth 24 /
// stencil 8) is created for the whole test process on first use, with a
// kGlTestWidth x kGlTestHeight pbuffer as framebuffer 0, every GL entry
// point of gl/extensions.h loaded and the driver checked as the film checks it
// (gl/driverFeatures.h): a missing feature without fallback fails every GL
// test with the film's one line; one with a fallback switches the fallback on. Before each test the fixture returns the
// common state to the GL defaults the tests rely on (framebuffer 0, full
// viewport, no program, texture unit 0, identity matrices, clear colour 0);
// anything else a test changes, it restores itself.

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "gl/extensions.h"

constexpr int kGlTestWidth = 256;
constexpr int kGlTestHeight = 256;

struct Rgba {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    Rgba() = default;
    Rgba(int r_, int g_, int b_, int a_)
        : r(static_cast<std::uint8_t>(r_)),
          g(static_cast<std::uint8_t>(g_)),
          b(static_cast<std::uint8_t>(b_)),
          a(static_cast<std::uint8_t>(a_)) {}
    bool operator==(const Rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
    bool operator!=(const Rgba& o) const { return !(*this == o); }
};
std::ostream& operator<<(std::ostream& out, const Rgba& c);
// Each channel within `tolerance` of the other's.
bool nearlyEqual(const Rgba& a, const Rgba& b, int tolerance = 2);

// Makes the process-wide context current (creating it on the first call).
// Returns false and fills *error when no context can be made.
bool ensureGlContext(std::string* error = nullptr);

// Reads back a rectangle of the framebuffer bound for reading as RGBA8, rows
// from the bottom up as GL stores them.
std::vector<std::uint8_t> readPixels(int x, int y, int width, int height);
Rgba readPixel(int x, int y);
// Reads back floats (GL_RGBA, GL_FLOAT) from the bound read framebuffer.
std::vector<float> readPixelsFloat(int x, int y, int width, int height);

// Writes RGBA8 pixels (bottom-up rows, as readPixels gives them) to a PNG file
// with the top row first. Returns false on any write error.
bool savePng(const std::string& path, int width, int height, const std::vector<std::uint8_t>& rgba);
// Saves the whole test framebuffer: handy when a picture test fails.
bool saveFramebufferPng(const std::string& path);

// Everything captured on stdout while it lives (the diagnostics of the GL
// layer go there).
class StdoutCapture {
public:
    StdoutCapture() { testing::internal::CaptureStdout(); }
    ~StdoutCapture() { finish(); }
    // The captured text; ends the capture.
    const std::string& text() { return finish(); }

private:
    const std::string& finish() {
        if (!done_) {
            std::fflush(stdout);
            text_ = testing::internal::GetCapturedStdout();
            done_ = true;
        }
        return text_;
    }
    bool done_ = false;
    std::string text_;
};

class GlTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};
