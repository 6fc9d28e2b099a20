#include "landscape/landscapeTextures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gl/glObjects.h"
#include "math/random.h"
#include "support/gl_fixture.h"

TEST(LoaderTextures, GroundIsABrownScaleUpToItsBrightestTexel) {
    const std::vector<std::uint8_t> texels = groundTexels();
    ASSERT_EQ(texels.size(), 256u * 256 * 3);
    int brightest = 0;
    for (std::size_t k = 0; k < texels.size(); k += 3) {
        ASSERT_EQ(texels[k + 2], 0);
        ASSERT_LE(texels[k], 200);
        ASSERT_LE(texels[k + 1], 150);
        // Both channels follow the same value: green is 3/4 of red, give or take truncation.
        ASSERT_NEAR(texels[k + 1], texels[k] * 0.75, 1.0);
        if (texels[k] == 200) {
            EXPECT_EQ(texels[k + 1], 150);
            ++brightest;
        }
    }
    EXPECT_GE(brightest, 1);
    EXPECT_EQ(groundTexels(), texels);  // reseeds itself: same texels every time
}

TEST(LoaderTextures, VolumeBlueEqualsAlphaAndFollowsTheSeed) {
    randomSeed(7);
    const std::vector<std::uint8_t> volume = noiseVolumeTexels();
    ASSERT_EQ(volume.size(), 512u * 512 * 8 * 4);
    for (std::size_t k = 0; k < volume.size(); k += 4) ASSERT_EQ(volume[k + 2], volume[k + 3]) << k / 4;

    // Four draws per texel: red is the fourth, green the second, blue the first.
    randomSeed(7);
    const float a = random01(), b = random01();
    random01();
    const float c = random01();
    EXPECT_EQ(volume[0], static_cast<int>(c * 256.0f) & 0xFF);
    EXPECT_EQ(volume[1], static_cast<int>(b * 256.0f) & 0xFF);
    EXPECT_EQ(volume[2], static_cast<int>(a * 256.0f) & 0xFF);
    // The next texel continues the sequence.
    random01();
    random01();
    random01();
    const float c1 = random01();
    EXPECT_EQ(volume[4], static_cast<int>(c1 * 256.0f) & 0xFF);
}

TEST(LoaderTextures, BumpMapHoldsUpwardNormalsEverywhere) {
    const std::vector<std::uint8_t> texels = bumpTexels();
    ASSERT_EQ(texels.size(), 512u * 512 * 3);
    int flat = 0;
    for (std::size_t k = 0; k < texels.size(); k += 3) {
        ASSERT_GT(texels[k + 2], 200) << k / 3;  // the relief is gentle at this scale
        const double x = texels[k] / 127.5 - 1.0, y = texels[k + 1] / 127.5 - 1.0, z = texels[k + 2] / 127.5 - 1.0;
        ASSERT_NEAR(x * x + y * y + z * z, 1.0, 0.05) << k / 3;
        if (texels[k] == 127 && texels[k + 1] == 127 && texels[k + 2] == 255) ++flat;
    }
    EXPECT_GT(flat, 0);  // flat stretches of the noise give (127, 127, 255)
}

TEST(LoaderTextures, RandomTexelsAreTheNextDraws) {
    randomSeed(3);
    const std::vector<float> texels = randomTexels();
    ASSERT_EQ(texels.size(), 2048u * 2048);
    randomSeed(3);
    EXPECT_EQ(texels[0], random01());
    EXPECT_EQ(texels[1], random01());
    EXPECT_TRUE(std::all_of(texels.begin(), texels.end(), [](float v) { return v >= 0.0f && v <= 1.0f; }));
}

// Each mipmap texel is the mean of its 2 x 2 block taken along the row first,
// each mean rounded half up: a plain rounded mean of four would differ.
TEST(LoaderTextures, HalvedLevelAveragesAlongTheRowFirstRoundingHalfUp) {
    struct Case {
        int a, b, c, d;  // a b: the upper row, c d: the lower
        int mean;
    };
    const Case cases[] = {
        {0, 1, 0, 0, 1},  // rows 1 and 0, then 1; a rounded mean of four gives 0
        {0, 1, 0, 3, 2},  // rows 1 and 2, then 2; columns first give 0 and 2, then 1
        {0, 0, 1, 3, 1},  // rows 0 and 2, then 1; columns first give 1 and 2, then 2
        {255, 255, 255, 255, 255}, {10, 20, 30, 40, 25},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> level = {
            static_cast<std::uint8_t>(c.a), 0, 0, static_cast<std::uint8_t>(c.b), 0, 0,
            static_cast<std::uint8_t>(c.c), 0, 0, static_cast<std::uint8_t>(c.d), 0, 0,
        };
        const std::vector<std::uint8_t> half = halvedRgbLevel(level, 2);
        ASSERT_EQ(half.size(), 3u);
        EXPECT_EQ(half[0], c.mean) << c.a << " " << c.b << " " << c.c << " " << c.d;
    }
    // A 1 x 1 level halves to itself.
    EXPECT_EQ(halvedRgbLevel({7, 8, 9}, 1), (std::vector<std::uint8_t>{7, 8, 9}));
}

// The ground's mipmaps used to be the driver's: the levels made here are the
// same bytes, so the pictures are too.
TEST_F(GlTest, GroundMipmapsAreTheLevelsTheDriverMakes) {
    const std::vector<std::uint8_t> texels = groundTexels();
    TextureDescription byDriver;
    byDriver.minFilter = GL_LINEAR_MIPMAP_LINEAR;
    byDriver.generateMipmap = true;
    byDriver.internalFormat = GL_RGB8;
    byDriver.width = byDriver.height = 256;
    byDriver.format = GL_RGB;
    byDriver.pixels = texels.data();
    byDriver.unpackAlignment = 1;
    const GLuint driver = makeTexture(byDriver);
    const GLuint ours = makeGroundTexture(texels);

    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int level = 0, size = 256; size >= 1; ++level, size /= 2) {
        std::vector<std::uint8_t> expected(static_cast<std::size_t>(size) * size * 3), got(expected.size());
        glBindTexture(GL_TEXTURE_2D, driver);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, expected.data());
        glBindTexture(GL_TEXTURE_2D, ours);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, got.data());
        EXPECT_TRUE(got == expected) << "level " << level;
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glDeleteTextures(1, &driver);
    glDeleteTextures(1, &ours);
}
