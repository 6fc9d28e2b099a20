#include "landscape/ocean.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>

#include "math/random.h"

namespace {

constexpr int n = kWaveMapSize;
constexpr float kStep = 0.0490874f;

std::vector<WaveComponent> componentsFromSeed(std::uint32_t seed) {
    randomSeed(seed);
    return buildWaveComponents();
}

// The normal of a height function at (x, y), as the map builds it.
Vector3 normalAt(const std::function<float(int, int)>& h, int x, int y) {
    const Vector3 a = Vector3(1.0f, 0.0f, h(x + 1, y) - h(x, y)).normalized();
    const Vector3 b = Vector3(0.0f, 1.0f, h(x, y + 1) - h(x, y)).normalized();
    return cross(a, b);
}

// Height at any (x, y), beyond the map too, straight from the components.
float directHeight(const std::vector<WaveComponent>& components, int x, int y) {
    double h = 0.0;
    for (const WaveComponent& c : components)
        h += std::cos(static_cast<double>(x) * c.kx + static_cast<double>(y) * c.ky) * c.amplitude * 0.2;
    return static_cast<float>(h);
}

Matrix4 seaMatrix(float x, float y) {
    Matrix4 m;
    m[12] = x;
    m[13] = y;
    m[14] = kWaterHeight;
    return m;
}

}  // namespace

TEST(Ocean, PhillipsSpectrum) {
    EXPECT_EQ(phillips(1.0f, 9.81f, 0.0f, 0.0f, 1.0f, 1.0f), 0.0f);
    // An axis-aligned wave vector gets half of what a wind along it gives.
    for (const float k : {20 * kStep, 40 * kStep, 63 * kStep}) {
        const float along = phillips(1.0f, 9.81f, k, 0.0f, std::sqrt(2.0f), 0.0f);
        ASSERT_GT(along, 0.0f) << k;
        EXPECT_NEAR(phillips(1.0f, 9.81f, k, 0.0f, 1.0f, 1.0f) / along, 0.5f, 1e-5f) << k;
        EXPECT_NEAR(phillips(1.0f, 9.81f, 0.0f, k, 1.0f, 1.0f) / along, 0.5f, 1e-5f) << k;
    }
    // Across the wind nothing moves; the formula by hand for one vector.
    EXPECT_NEAR(phillips(1.0f, 9.81f, 1.0f, -1.0f, 1.0f, 1.0f), 0.0f, 1e-12f);
    const float L = 2.0f / 9.81f, kl = 2.0f;
    EXPECT_NEAR(phillips(2.0f, 9.81f, 2.0f, 0.0f, 1.0f, 1.0f),
                2.0f * std::exp(-1.0f / (kl * kl * L * L)) * 0.5f / 16.0f, 1e-9f);
}

TEST(Ocean, ComponentsDrawOneGaussianEachInOrder) {
    const std::vector<WaveComponent> components = componentsFromSeed(4711);
    const int after = randomNext();
    ASSERT_EQ(components.size(), 4096u);

    randomSeed(4711);
    for (int a = 0; a < 64; ++a) {
        for (int b = 0; b < 64; ++b) {
            const WaveComponent& c = components[static_cast<std::size_t>(a * 64 + b)];
            EXPECT_EQ(c.kx, static_cast<float>(a) * kStep);
            EXPECT_EQ(c.ky, static_cast<float>(b) * kStep);
            const float expected = std::sqrt(phillips(1.0f, 9.81f, c.kx, c.ky, 1.0f, 1.0f)) *
                                   randomGaussian(0.0f, 1.0f) * 0.70710678f * 0.1f;
            ASSERT_FLOAT_EQ(c.amplitude, expected) << a << ", " << b;
        }
    }
    EXPECT_EQ(components[0].amplitude, 0.0f);
    EXPECT_EQ(randomNext(), after);  // nothing drawn beyond the 4096 Gaussians
}

TEST(Ocean, FastSumMatchesTheDirectFormulaWithinOneByte) {
    const std::vector<WaveComponent> components = componentsFromSeed(12345);
    const std::vector<float> fast = waveHeightField(components);
    const std::vector<float> direct = waveHeightFieldDirect(components);
    float largest = 0.0f;
    for (std::size_t k = 0; k < fast.size(); ++k) {
        ASSERT_NEAR(fast[k], direct[k], 2e-5f) << k;
        largest = std::max(largest, std::fabs(direct[k]));
    }
    EXPECT_GT(largest, 1e-3f);  // real waves, not a flat sea

    const std::vector<std::uint8_t> a = waveNormalBytes(fast), b = waveNormalBytes(direct);
    int differing = 0, spread = 0;
    for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_LE(std::abs(a[k] - b[k]), 1) << "byte " << k;
        differing += a[k] != b[k];
        if (k % 3 == 0) spread = std::max(spread, std::abs(a[k] - 127));
    }
    EXPECT_LT(differing, static_cast<int>(a.size()) / 100);
    EXPECT_GE(spread, 2);  // the normals do tilt
}

TEST(Ocean, FlatSeaIsStraightUp) {
    const std::vector<std::uint8_t> bytes = waveNormalBytes(std::vector<float>(n * n, 3.5f));
    for (std::size_t k = 0; k < bytes.size(); k += 3) {
        ASSERT_EQ(bytes[k], 127) << k;
        ASSERT_EQ(bytes[k + 1], 127) << k;
        ASSERT_EQ(bytes[k + 2], 255) << k;
    }
    // A field of the wrong size gives no normals rather than reading past it.
    EXPECT_EQ(waveNormalBytes(std::vector<float>(10, 0.0f)), std::vector<std::uint8_t>(n * n * 3, 0));
}

TEST(Ocean, NormalMapTilesSeamlessly) {
    const std::vector<WaveComponent> components = componentsFromSeed(99);
    const std::vector<float> heights = waveHeightField(components);
    const std::vector<std::uint8_t> bytes = waveNormalBytes(heights);
    const auto h = [&](int x, int y) { return directHeight(components, x, y); };
    for (int k = 0; k < n; ++k) {
        // One step past the last row or column is the first one again.
        EXPECT_NEAR(h(n, k), h(0, k), 1e-5f) << k;
        EXPECT_NEAR(h(k, n), h(k, 0), 1e-5f) << k;
        // The last row and column, wrapped to the first, are the normals of
        // the unbounded field there.
        for (const auto& [x, y] : {std::pair{n - 1, k}, std::pair{k, n - 1}}) {
            const Vector3 normal = normalAt(h, x, y);
            const std::uint8_t* texel = &bytes[static_cast<std::size_t>(x * n + y) * 3];
            EXPECT_NEAR(texel[0], (normal.x + 1.0f) * 127.5f, 1.01f) << x << ", " << y;
            EXPECT_NEAR(texel[1], (normal.y + 1.0f) * 127.5f, 1.01f) << x << ", " << y;
            EXPECT_NEAR(texel[2], (normal.z + 1.0f) * 127.5f, 1.01f) << x << ", " << y;
        }
    }
}

TEST(Ocean, MirrorThroughTheWater) {
    for (const Matrix4& water : {seaMatrix(0, 0), seaMatrix(-12345.5f, 777.0f)}) {
        const Vector4 plane = waterPlaneCoefficients(water);
        EXPECT_EQ(plane, Vector4(0, 0, -1, -950));
        const Matrix4 mirror = reflectionMatrix(plane);
        EXPECT_EQ(transformPoint(mirror, Vector3(0, 0, -950)), Vector3(0, 0, -950));
        EXPECT_EQ(transformPoint(mirror, Vector3(0, 0, 0)), Vector3(0, 0, -1900));
        EXPECT_EQ(transformPoint(mirror, Vector3(10, -20, 50)), Vector3(10, -20, -1950));
    }
}

TEST(Ocean, ObliqueProjectionClipsBelowTheWater) {
    const Matrix4 projection = perspectiveMatrix(60.0f, 640.0f / 360.0f, 1.0f, 10000000.0f);
    const Matrix4 mirror = reflectionMatrix(waterPlaneCoefficients(seaMatrix(0, 0)));
    struct Camera {
        Vector3 eye, target;
    };
    // Low over the sea, high above it, looking up at the hills and down.
    const Camera cameras[] = {{{3332, 2932, 27}, {3810, 3811, 24}},
                              {{-15404, -12263, 1338}, {-15108, -11686, 2099}},
                              {{22319, 22495, 495}, {22983, 23243, 100}},
                              {{10, 20, -900}, {500, 37, -940}}};
    for (const Camera& camera : cameras) {
        const Matrix4 view = viewTowards(camera.eye, camera.target, Vector3(0, 0, 1)) * mirror;
        const Matrix4 oblique = obliqueWaterProjection(projection, view, identityMatrix4, Vector4(0, 0, -1, -950));
        // The rows that place a point on the screen are untouched, so the
        // reflection is looked up where the water point lies on the screen.
        for (int i : {0, 1, 3, 4, 5, 7, 8, 9, 11, 12, 13, 15}) EXPECT_EQ(oblique[i], projection[i]) << i;

        // Rays of the mirrored camera: up from below the water (s < 1),
        // through it (s = 1) and on into the reflected world (s > 1).
        const Vector3 mirroredEye = transformPoint(mirror, camera.eye);
        const Vector3 forward = (camera.target - camera.eye).normalized();
        for (const float side : {-0.3f, 0.0f, 0.3f}) {
            Vector3 down = forward + Vector3(side, -side, 0.0f);
            down.z = std::min(down.z, -0.2f);
            const Vector3 up(down.x, down.y, -down.z);
            const float toWater = (kWaterHeight - mirroredEye.z) / up.z;
            for (const float s : {0.2f, 0.6f, 0.95f, 1.05f, 1.5f, 4.0f, 30.0f}) {
                const Vector3 p = mirroredEye + (s * toWater) * up;
                const Matrix4 M = oblique * view;
                const float z = M[2] * p.x + M[6] * p.y + M[10] * p.z + M[14];
                const float w = M[3] * p.x + M[7] * p.y + M[11] * p.z + M[15];
                ASSERT_GT(w, 0.0f);
                const bool kept = -w <= z && z <= w;
                EXPECT_EQ(kept, p.z > kWaterHeight)
                    << "camera " << camera.eye.x << " s " << s << " z " << p.z << " clip z/w " << z / w;
            }
        }
    }
}
