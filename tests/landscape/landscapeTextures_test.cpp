#include "landscape/landscapeTextures.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "math/random.h"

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
