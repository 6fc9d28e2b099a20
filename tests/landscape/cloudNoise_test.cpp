/*
 * Checks that a layered noise volume can be read from 2D planes. cloudPlaneLookup turns a depth z
 * into a plane index and four weights, and cloudPlaneTexels packs four layers of one channel into
 * each RGBA texel of a plane. The weighted sum of a texel's four bytes must then equal a linear,
 * wrapping lookup along the volume's depth.
 */
#include "landscape/cloudNoise.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The volume is kSize by kSize texels by kDepth layers with four bytes per texel, stored layer by
// layer, then row by row.
constexpr int kSize = 4, kDepth = 8;

std::vector<std::uint8_t> smallVolume() {
    std::vector<std::uint8_t> volume(static_cast<std::size_t>(kSize) * kSize * kDepth * 4);
    unsigned state = 12345;
    for (std::uint8_t& v : volume) {
        // A fixed linear congruential sequence, so every run sees the same bytes; bits above the
        // low 16 of the state become each byte.
        state = state * 1103515245u + 12345u;
        v = static_cast<std::uint8_t>(state >> 16);
    }
    return volume;
}

// What a linear, repeating lookup along the depth gives at texel (x, y):
// every layer weighted by its distance to z * depth - 0.5, the nearest of
// its repeats counted.
float volumeAlongDepth(const std::vector<std::uint8_t>& volume, int x, int y, int channel, float z) {
    // Layer centres sit at whole u: z = 0.0625 gives u = 0, all weight on layer 0; z = 0.01 gives
    // u = -0.42, weight 0.58 on layer 0 and 0.42 on layer 7 through the wrap.
    const float u = z * kDepth - 0.5f;
    float sum = 0.0f;
    for (int layer = 0; layer < kDepth; ++layer) {
        // std::remainder by the depth yields a value in [-4, 4], so the distance is to the layer's
        // nearest repeat.
        float distance = std::fabs(std::remainder(u - static_cast<float>(layer), static_cast<float>(kDepth)));
        const float weight = std::fmax(0.0f, 1.0f - distance);
        sum += weight * volume[4 * ((layer * kSize + y) * kSize + x) + channel];
    }
    return sum;
}

}  // namespace

TEST(CloudNoise, APlaneAndItsWeightsGiveTheVolumeAtAnyDepth) {
    const std::vector<std::uint8_t> volume = smallVolume();
    // Layer centres, between them, across the wrap from the last layer to the
    // first, above 1 and below 0.
    for (float z : {0.0625f, 0.1f, 0.5f, 0.9f, 0.99f, 0.01f, 1.37f, 2.71f, -0.2f, -1.05f}) {
        const CloudPlaneLookup lookup = cloudPlaneLookup(z, kDepth);
        ASSERT_GE(lookup.plane, 0);
        ASSERT_LT(lookup.plane, kDepth / 2);
        EXPECT_NEAR(lookup.weights[0] + lookup.weights[1] + lookup.weights[2] + lookup.weights[3], 1.0f, 1e-5f) << z;
        for (int channel = 0; channel < 3; ++channel) {
            const std::vector<std::uint8_t> plane = cloudPlaneTexels(volume, kSize, kDepth, channel, lookup.plane);
            ASSERT_EQ(plane.size(), static_cast<std::size_t>(kSize) * kSize * 4);
            for (int y = 0; y < kSize; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const std::uint8_t* texel = &plane[4 * (y * kSize + x)];
                    float value = 0.0f;
                    for (int k = 0; k < 4; ++k) value += lookup.weights[k] * texel[k];
                    EXPECT_NEAR(value, volumeAlongDepth(volume, x, y, channel, z), 1e-3f)
                        << "z " << z << " channel " << channel << " texel " << x << "," << y;
                }
        }
    }
}

TEST(CloudNoise, PlanesHoldFourLayersWrappingPastTheLast) {
    const std::vector<std::uint8_t> volume = smallVolume();
    const std::vector<std::uint8_t> last = cloudPlaneTexels(volume, kSize, kDepth, 2, kDepth / 2 - 1);
    const int x = 3, y = 1;
    // The last plane holds layers 6, 7, 0 and 1 in its four bytes; the last two wrap back to the
    // first layers.
    const int layers[4] = {6, 7, 0, 1};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(last[4 * (y * kSize + x) + k], volume[4 * ((layers[k] * kSize + y) * kSize + x) + 2]);
}
