/*
 * Draws bitmap-font display lists into the offscreen GL test fixture and measures the lit pixels,
 * checking placement, advance, size, Latin-1 encoding, underline and weight. FontTest::makeFont
 * creates a font with createBitmapFont. draw clears the framebuffer, puts the raster at a window
 * pixel, calls one list per byte and scans the result into an Ink. textInkWidth is checked against
 * the drawn ink without drawing itself. fitFont is checked to scale the design height with the
 * window height, and to switch face or shrink when the widest line would pass the right margin.
 * resolveFontFile is checked to find a file for every name.
 */
#include "platform/font.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "support/gl_fixture.h"

namespace {

// What a string left on the framebuffer: its lit pixels and their bounding box, and
// how far it moved the raster position.
struct Ink {
    int pixels = 0;
    // The bounds start inverted, so the first lit pixel sets all four; height() returns 0 when
    // nothing was lit.
    int left = kGlTestWidth, bottom = kGlTestHeight, right = -1, top = -1;  // inclusive
    // Measured in window pixels from the raster position after drawing back to originX.
    float advance = 0.0f;
    int height() const { return pixels ? top - bottom + 1 : 0; }
};

class FontTest : public GlTest {
protected:
    static constexpr int originX = 20;
    static constexpr int originY = 100;

    GLuint makeFont(int height, const char* face, int weight = 700, int italic = 0, int underline = 0) {
        GLuint base = 0;
        // createBitmapFont returns 1 on success and writes a nonzero base for the lists. Its
        // arguments are the base, height, face, 0, italic, weight and underline, in that order.
        EXPECT_EQ(createBitmapFont(&base, height, face, 0, italic, weight, underline), 1);
        EXPECT_NE(base, 0u);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        return base;
    }

    // Draws `text` in white from (originX, originY) in window pixels.
    Ink draw(GLuint base, const char* text) {
        glClear(GL_COLOR_BUFFER_BIT);
        glColor4f(1, 1, 1, 1);
        // Converts the window pixel into the -1..1 range that glRasterPos2f takes here.
        glRasterPos2f(2.0f * originX / kGlTestWidth - 1.0f, 2.0f * originY / kGlTestHeight - 1.0f);
        // With the base set, each byte c of the text calls list base + c. Resetting to 0
        // afterwards keeps later glCallLists unaffected.
        glListBase(base);
        glCallLists(static_cast<GLsizei>(strlen(text)), GL_UNSIGNED_BYTE, text);
        glListBase(0);

        Ink ink;
        GLfloat raster[4];
        // The current raster position is in window coordinates, so subtracting originX gives how
        // far the glyphs moved it.
        glGetFloatv(GL_CURRENT_RASTER_POSITION, raster);
        ink.advance = raster[0] - originX;
        std::vector<std::uint8_t> rgba = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
        for (int y = 0; y < kGlTestHeight; ++y) {
            for (int x = 0; x < kGlTestWidth; ++x) {
                // The text is white, so any nonzero red byte counts as ink.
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
    // A negative height asks for a character height in pixels rather than a cell height.
    GLuint font = makeFont(-24, "New Courier");
    Ink a = draw(font, "A");
    ASSERT_GT(a.pixels, 20);
    // Sits on the baseline, starts near the raster position, moves it on by its width.
    EXPECT_NEAR(a.bottom, originY, 1);
    EXPECT_GE(a.left, originX - 1);
    // The glyph's side bearings make the advance wider than the ink it leaves.
    EXPECT_GT(a.advance, a.right - a.left);
    EXPECT_LT(a.right, originX + a.advance + 1);

    Ink space = draw(font, " ");
    EXPECT_EQ(space.pixels, 0);
    EXPECT_GT(space.advance, 0.0f);
    EXPECT_LT(space.advance, a.advance);  // a proportional face stands in for "New Courier"

    Ink two = draw(font, "AA");
    EXPECT_EQ(two.advance, 2 * a.advance);
    // Exact doubling shows the second glyph starts a whole advance later and its pixels do not
    // overlap the first's.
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
    // If the bitmaps were drawn upside down, the wide bar would be in the bottom row instead.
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
    EXPECT_GT(eAcute.pixels, e.pixels);  // the same letter plus its accent
    EXPECT_GT(eAcute.top, e.top);
    // The accent adds ink only above the letter, so the advance is unchanged.
    EXPECT_EQ(eAcute.advance, e.advance);
}

TEST_F(FontTest, UnderlineRunsBelowTheBaselineUnderTheWholeAdvance) {
    Ink plain = draw(makeFont(-24, "Impact"), "n");
    Ink underlined = draw(makeFont(-24, "Impact", 700, 0, 1), "n");
    EXPECT_LT(underlined.bottom, plain.bottom);
    EXPECT_GT(underlined.pixels, plain.pixels);
    // The underline spans the glyph's whole advance, allowing one pixel of rounding.
    EXPECT_GE(underlined.right - underlined.left + 1, static_cast<int>(plain.advance) - 1);
}

TEST_F(FontTest, CondensedHeavyFaceStandsInForImpact) {
    // Impact is a narrow, black sans: narrower than the ordinary bold sans at the
    // same height, and a bold request inks more than a regular one.
    Ink impact = draw(makeFont(-30, "Impact"), "MMMM");
    Ink sans = draw(makeFont(-30, "sans-serif"), "MMMM");
    // Requires at least five percent less width than the bold sans for the same four letters.
    EXPECT_LT(impact.advance, sans.advance * 0.95f);
    Ink regular = draw(makeFont(-30, "Impact", 400), "MMMM");
    EXPECT_GT(impact.pixels, regular.pixels);
}

TEST_F(FontTest, InkWidthIsTheWidthDrawn) {
    const struct {
        const char* face;
        int height;
        int weight;
        const char* text;
    } cases[] = {
        {"New Courier", -24, 700, "Loading . . . ."}, {"New Courier", -11, 700, "Loading ."},
        {"Arial Narrow", -17, 700, "Loading . ."},    {"Impact", -30, 700, "music ....... ps^orv"},
        {"Impact", -19, 400, "Velmorantic"},          {"Courier New", -20, 700, "AV."},
    };
    for (const auto& c : cases) {
        GLuint font = makeFont(c.height, c.face, c.weight);
        Ink ink = draw(font, c.text);
        ASSERT_GT(ink.pixels, 0) << c.face << " " << c.text;
        // textInkWidth counts from the raster origin to the last lit column inclusive, hence right
        // + 1 - originX. Trailing dots and spaces must be judged by their ink, not their advance.
        EXPECT_EQ(ink.right + 1 - originX, textInkWidth(c.text, c.height, c.face, 0, 0, c.weight))
            << c.face << " " << c.height << " " << c.text;
    }
    EXPECT_EQ(0, textInkWidth("", -24, "Impact", 0, 0, 700));
    // Empty or all-blank text leaves no ink, so its width is 0.
    EXPECT_EQ(0, textInkWidth("   ", -24, "Impact", 0, 0, 700));
}

// The longest texts of the program as they are fitted to windows of many sizes.
const TextBlock loadingBlock{"New Courier", 24, 700, 0.4f, {"Loading . . . . . . . . . . . . . ."}};
const TextBlock creditsBlock{
    "Impact",
    30,
    700,
    0.1f,
    {"idea & design ......... rumo^orv", "music ....................... ps^orv", "code & gfx ............... mt^orv"}};

int widestLine(const TextBlock& block, const FittedFont& font) {
    int widest = 0;
    for (const std::string& line : block.lines)
        widest = std::max(widest, textInkWidth(line.c_str(), -font.height, font.face.c_str(), 0, 0, block.weight));
    return widest;
}

TEST(FontFit, DesignHeightAtA768PixelWindowScaledWithTheHeight) {
    const struct {
        int width, height, creditsHeight, loadingHeight;
    } cases[] = {
        {1024, 768, 30, 24}, {640, 480, 19, 15}, {800, 600, 23, 19}, {1600, 1200, 47, 38}, {1280, 960, 38, 30}};
    for (const auto& c : cases) {
        FittedFont credits = fitFont(creditsBlock, c.width, c.height);
        EXPECT_EQ("Impact", credits.face) << c.width;
        EXPECT_EQ(c.creditsHeight, credits.height) << c.width;
        FittedFont loading = fitFont(loadingBlock, c.width, c.height);
        EXPECT_EQ("New Courier", loading.face) << c.width;
        EXPECT_EQ(c.loadingHeight, loading.height) << c.width;
    }
}

TEST(FontFit, LinesTooWideTakeANarrowerFaceThenASmallerHeight) {
    // Tall, narrow windows: the scaled height alone would run past the right edge.
    FittedFont narrower = fitFont(loadingBlock, 320, 1200);
    EXPECT_EQ("Arial Narrow", narrower.face);
    EXPECT_LT(narrower.height, 38);
    FittedFont smaller = fitFont(creditsBlock, 320, 1200);
    EXPECT_EQ("Impact", smaller.face);  // no narrower stand-in: only smaller
    EXPECT_LT(smaller.height, 47);
    // As large as fits: one pixel more would not.
    for (const auto& [block, font] : {std::pair{loadingBlock, narrower}, std::pair{creditsBlock, smaller}}) {
        // The room is the window width less the right margin and less the left edge, (x + 1) * 160
        // for a 320-pixel window.
        const int room = 320 - textRightMargin(320) - static_cast<int>((block.x + 1.0f) * 160.0f);
        EXPECT_LE(widestLine(block, font), room);
        // One pixel taller overruns, so the chosen height is the largest that fits.
        EXPECT_GT(widestLine(block, FittedFont{font.face, font.height + 1}), room);
    }
}

TEST(FontFit, EveryLineEndsShortOfTheRightEdge) {
    const int sizes[][2] = {{320, 240},   {640, 480},   {800, 600},  {1024, 768}, {1280, 960},
                            {1600, 1200}, {1920, 1080}, {400, 1000}, {2000, 240}, {16, 16}};
    for (const auto& size : sizes) {
        for (const TextBlock& block : {loadingBlock, creditsBlock}) {
            FittedFont font = fitFont(block, size[0], size[1]);
            const int left = static_cast<int>((block.x + 1.0f) * 0.5f * size[0]);
            EXPECT_GE(font.height, 1);
            // Even when nothing can fit, the height is at least 1.
            if (size[0] < 100) continue;  // nothing fits 16 pixels; only a sane answer is asked
            EXPECT_LE(left + widestLine(block, font), size[0] - textRightMargin(size[0]))
                << size[0] << "x" << size[1] << " " << block.face;
        }
    }
}

TEST(FontLookup, FaceNamesResolveToInstalledFiles) {
    for (const char* face : {"New Courier", "Impact", "NoSuchFaceAnywhere"}) {
        // Every name, including an unknown one, resolves to some file path.
        EXPECT_FALSE(resolveFontFile(face, 0, 700).empty()) << face;
    }
    EXPECT_NE(resolveFontFile("New Courier", 0, 700), resolveFontFile("Impact", 0, 700));
}

}  // namespace
