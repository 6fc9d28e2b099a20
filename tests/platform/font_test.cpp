#include "platform/font.h"

#include "support/gl_fixture.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// What a string left on the framebuffer: its lit pixels and their bounding box, and
// how far it moved the raster position.
struct Ink {
    int pixels = 0;
    int left = kGlTestWidth, bottom = kGlTestHeight, right = -1, top = -1;  // inclusive
    float advance = 0.0f;
    int height() const { return pixels ? top - bottom + 1 : 0; }
};

class FontTest : public GlTest {
protected:
    static constexpr int originX = 20;
    static constexpr int originY = 100;

    GLuint makeFont(int height, const char* face, int weight = 700, int italic = 0, int underline = 0) {
        GLuint base = 0;
        EXPECT_EQ(createBitmapFont(&base, height, face, 0, italic, weight, underline), 1);
        EXPECT_NE(base, 0u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return base;
    }

    // Draws `text` in white from (originX, originY) in window pixels.
    Ink draw(GLuint base, const char* text) {
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        glRasterPos2f(2.0f * originX / kGlTestWidth - 1.0f, 2.0f * originY / kGlTestHeight - 1.0f);
        glListBase(base);
        glCallLists(static_cast<GLsizei>(strlen(text)), GL_UNSIGNED_BYTE, text);
        glListBase(0);

        Ink ink;
        GLfloat raster[4];
        glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
        ink.advance = raster[0] - originX;
        std::vector<std::uint8_t> rgba = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
        for (int y = 0; y < kGlTestHeight; ++y) {
            for (int x = 0; x < kGlTestWidth; ++x) {
                if (rgba[(static_cast<size_t>(y) * kGlTestWidth + x) * 4] == 0) continue;
                ++ink.pixels;
                ink.left = std::min(ink.left, x);
                ink.right = std::max(ink.right, x);
                ink.bottom = std::min(ink.bottom, y);
                ink.top = std::max(ink.top, y);
            }
        }
        return ink;
    }
};

TEST_F(FontTest, GlyphDrawsAtTheRasterPositionAndAdvances) {
    GLuint font = makeFont(-24, "New Courier");
    Ink a = draw(font, "A");
    ASSERT_GT(a.pixels, 20);
    // Sits on the baseline, starts near the raster position, moves it on by its width.
    EXPECT_NEAR(a.bottom, originY, 1);
    EXPECT_GE(a.left, originX - 1);
    EXPECT_GT(a.advance, a.right - a.left);
    EXPECT_LT(a.right, originX + a.advance + 1);

    Ink space = draw(font, " ");
    EXPECT_EQ(space.pixels, 0);
    EXPECT_EQ(space.advance, a.advance);  // a monospace face stands in for "New Courier"

    Ink two = draw(font, "AA");
    EXPECT_EQ(two.advance, 2 * a.advance);
    EXPECT_EQ(two.pixels, 2 * a.pixels);
}

TEST_F(FontTest, GlyphsAreUpright) {
    Ink t = draw(makeFont(-48, "New Courier"), "T");
    ASSERT_GT(t.pixels, 0);
    auto litInRow = [&](int y) {
        std::vector<std::uint8_t> row = readPixels(0, y, kGlTestWidth, 1);
        int lit = 0;
        for (int x = 0; x < kGlTestWidth; ++x) lit += row[static_cast<size_t>(x) * 4] != 0;
        return lit;
    };
    EXPECT_GT(litInRow(t.top), 2 * litInRow(t.bottom));  // the bar is at the top
}

TEST_F(FontTest, NegativeHeightIsTheCharacterHeightInPixels) {
    // Capital letters take about seven tenths of the character height in these faces.
    const struct {
        int height;
        int minCap, maxCap;
    } cases[] = {{-24, 14, 20}, {-48, 30, 39}};
    for (const auto& c : cases) {
        Ink h = draw(makeFont(c.height, "New Courier"), "H");
        EXPECT_GE(h.height(), c.minCap) << c.height;
        EXPECT_LE(h.height(), c.maxCap) << c.height;
    }
}

TEST_F(FontTest, ByteCodesAreLatin1) {
    GLuint font = makeFont(-24, "Impact");
    Ink e = draw(font, "e");
    Ink eAcute = draw(font, "\xe9");  // é
    ASSERT_GT(e.pixels, 0);
    EXPECT_GT(eAcute.pixels, e.pixels);      // the same letter plus its accent
    EXPECT_GT(eAcute.top, e.top);
    EXPECT_EQ(eAcute.advance, e.advance);
}

TEST_F(FontTest, UnderlineRunsBelowTheBaselineUnderTheWholeAdvance) {
    Ink plain = draw(makeFont(-24, "Impact"), "n");
    Ink underlined = draw(makeFont(-24, "Impact", 700, 0, 1), "n");
    EXPECT_LT(underlined.bottom, plain.bottom);
    EXPECT_GT(underlined.pixels, plain.pixels);
    EXPECT_GE(underlined.right - underlined.left + 1, static_cast<int>(plain.advance) - 1);
}

TEST_F(FontTest, CondensedHeavyFaceStandsInForImpact) {
    // Impact is a narrow, black sans: narrower than the ordinary bold sans at the
    // same height, and a bold request inks more than a regular one.
    Ink impact = draw(makeFont(-30, "Impact"), "MMMM");
    Ink sans = draw(makeFont(-30, "sans-serif"), "MMMM");
    EXPECT_LT(impact.advance, sans.advance * 0.95f);
    Ink regular = draw(makeFont(-30, "Impact", 400), "MMMM");
    EXPECT_GT(impact.pixels, regular.pixels);
}

TEST(FontLookup, FaceNamesResolveToInstalledFiles) {
    for (const char* face : {"New Courier", "Impact", "NoSuchFaceAnywhere"}) {
        EXPECT_FALSE(resolveFontFile(face, 0, 700).empty()) << face;
    }
    EXPECT_NE(resolveFontFile("New Courier", 0, 700), resolveFontFile("Impact", 0, 700));
}

}  // namespace
