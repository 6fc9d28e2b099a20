/*
 * Builds the sea's tiling wave normal map and the matrices that clip its planar reflection.
 * buildWaveComponents gives each wave vector a Gaussian amplitude scaled by the square root of
 * phillips. waveHeightField sums those cosines into a 128 x 128 height field, and waveNormalBytes
 * turns that field into RGB bytes; waveHeightFieldDirect sums the same field term by term.
 * waterPlaneCoefficients reads a plane from the water matrix, and obliqueWaterProjection moves a
 * projection's near plane onto that plane. The amplitudes come from the random generator shared
 * through math/random.h, so the order of draws fixes the waves.
 */
#include "landscape/ocean.h"

#include <cmath>

#include "math/random.h"

namespace {

// Spacing of the wave vectors: one full wave across the map.
constexpr float kWaveStep = 0.0490874f;  // 2 pi / 128
// Multiplies every Gaussian draw, while kHeightScale multiplies every summed height, in the fast
// and the direct sum alike.
constexpr float kComponentScale = 0.70710678f * 0.1f;
constexpr float kHeightScale = 0.2f;

}  // namespace

float phillips(float A, float g, float kx, float ky, float windX, float windY) {
    const float windSpeed = std::sqrt(windX * windX + windY * windY);
    const float L = windSpeed * windSpeed / g;
    const float kl = std::sqrt(kx * kx + ky * ky);
    // Guards the k = 0 component, whose direction would divide by zero; that component gets
    // amplitude 0.
    if (kl == 0.0f) return 0.0f;
    const float along = (kx / kl) * (windX / windSpeed) + (ky / kl) * (windY / windSpeed);
    const float kl2 = kl * kl;
    // With the wind (1, 1) used below, L = 2 / 9.81 ≈ 0.204, so the exponential suppresses long
    // waves: for k = (1, 0) * step it underflows to 0, and for (63, 0) * step it is about 0.08.
    return A * std::exp(-1.0f / (kl2 * L * L)) * along * along / (kl2 * kl2);
}

std::vector<WaveComponent> buildWaveComponents() {
    std::vector<WaveComponent> components;
    components.reserve(static_cast<std::size_t>(kWaveComponentsPerSide) * kWaveComponentsPerSide);
    for (int a = 0; a < kWaveComponentsPerSide; ++a) {
        for (int b = 0; b < kWaveComponentsPerSide; ++b) {
            WaveComponent c;
            c.kx = static_cast<float>(a) * kWaveStep;
            c.ky = static_cast<float>(b) * kWaveStep;
            const float spectrum = std::sqrt(phillips(1.0f, 9.81f, c.kx, c.ky, 1.0f, 1.0f));
            // A draw is taken for every component, (0, 0) included, so the number of draws does
            // not depend on the spectrum.
            c.amplitude = spectrum * randomGaussian(0.0f, 1.0f) * kComponentScale;
            components.push_back(c);
        }
    }
    return components;
}

std::vector<float> waveHeightField(const std::vector<WaveComponent>& components) {
    constexpr int n = kWaveMapSize;
    constexpr int side = kWaveComponentsPerSide;
    std::vector<float> heights(static_cast<std::size_t>(n) * n, 0.0f);
    if (components.size() != static_cast<std::size_t>(side) * side) return heights;

    // Component (a, b) has the phase (x a + y b) 2 pi / 128 at texel (x, y):
    // cos(x a s + y b s) = cos(x a s) cos(y b s) - sin(x a s) sin(y b s), so
    // the sum over b is taken once per (a, y) and the sum over a once per
    // texel, every cosine and sine read from a table of the 128 phases.
    double cosTable[n], sinTable[n];
    for (int p = 0; p < n; ++p) {
        const double angle = 2.0 * 3.14159265358979323846 * p / n;
        cosTable[p] = std::cos(angle);
        sinTable[p] = std::sin(angle);
    }
    // sumCos and sumSin hold the amplitude-weighted sums over b at index a * 128 + y. A texel then
    // needs only 64 terms instead of 4096, after 64 x 128 x 64 terms computed once.
    std::vector<double> sumCos(static_cast<std::size_t>(side) * n), sumSin(sumCos.size());
    for (int a = 0; a < side; ++a) {
        for (int y = 0; y < n; ++y) {
            double c = 0.0, s = 0.0;
            for (int b = 0; b < side; ++b) {
                const double amplitude = components[static_cast<std::size_t>(a * side + b)].amplitude;
                // n is a power of two, so the mask gives the phase mod 128, and the angle repeats
                // every 128 steps. For y = 3, b = 50: 150 & 127 = 22.
                const int phase = (y * b) & (n - 1);
                c += amplitude * cosTable[phase];
                s += amplitude * sinTable[phase];
            }
            sumCos[static_cast<std::size_t>(a * n + y)] = c;
            sumSin[static_cast<std::size_t>(a * n + y)] = s;
        }
    }
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            double h = 0.0;
            for (int a = 0; a < side; ++a) {
                const int phase = (x * a) & (n - 1);
                h += cosTable[phase] * sumCos[static_cast<std::size_t>(a * n + y)] -
                     sinTable[phase] * sumSin[static_cast<std::size_t>(a * n + y)];
            }
            heights[static_cast<std::size_t>(x * n + y)] = static_cast<float>(h * kHeightScale);
        }
    }
    return heights;
}

std::vector<float> waveHeightFieldDirect(const std::vector<WaveComponent>& components) {
    constexpr int n = kWaveMapSize;
    std::vector<float> heights(static_cast<std::size_t>(n) * n, 0.0f);
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            float h = 0.0f;
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // Takes any number of components and reads each kx and ky itself rather than a table
            // index; the float phase is not reduced, so large x kx loses precision.
            for (const WaveComponent& c : components) h += std::cos(fx * c.kx + fy * c.ky) * c.amplitude * kHeightScale;
            heights[static_cast<std::size_t>(x * n + y)] = h;
        }
    }
    return heights;
}

std::vector<std::uint8_t> waveNormalBytes(const std::vector<float>& heights) {
    constexpr int n = kWaveMapSize;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(n) * n * 3, 0);
    if (heights.size() != static_cast<std::size_t>(n) * n) return bytes;
    const auto h = [&](int x, int y) { return heights[static_cast<std::size_t>(x * n + y)]; };
    // Maps -1 to 0 and 1 to 255; 0 truncates to 127.
    const auto toByte = [](float v) { return static_cast<std::uint8_t>((v + 1.0f) * 127.5f); };
    for (int x = 0; x < n; ++x) {
        for (int y = 0; y < n; ++y) {
            // The neighbours wrap with % n, so the last row and column are differenced against the
            // first, and the map tiles.
            const Vector3 a = Vector3(1.0f, 0.0f, h((x + 1) % n, y) - h(x, y)).normalized();
            const Vector3 b = Vector3(0.0f, 1.0f, h(x, (y + 1) % n) - h(x, y)).normalized();
            const Vector3 normal = cross(a, b);
            std::uint8_t* texel = &bytes[static_cast<std::size_t>(x * n + y) * 3];
            texel[0] = toByte(normal.x);
            texel[1] = toByte(normal.y);
            texel[2] = toByte(normal.z);
        }
    }
    return bytes;
}

Vector4 waterPlaneCoefficients(const Matrix4& waterMatrix) {
    const Vector3 n(waterMatrix[8], waterMatrix[9], waterMatrix[10]);
    const Vector3 p(waterMatrix[12], waterMatrix[13], waterMatrix[14]);
    return Vector4(-n.x, -n.y, -n.z, dot(n, p));
}

Matrix4 obliqueWaterProjection(const Matrix4& projection, const Matrix4& view, const Matrix4& world,
                               const Vector4& plane) {
    const Matrix4 inv = inverse(projection * view * world);
    const auto toClip = [&inv](const Vector4& p) {
        float c[4];
        for (int j = 0; j < 4; ++j)
            c[j] = inv[4 * j] * p.x + inv[4 * j + 1] * p.y + inv[4 * j + 2] * p.z + inv[4 * j + 3] * p.w;
        return Vector4(c[0], c[1], c[2], c[3]);
    };
    Vector4 c = toClip(plane);
    // Flips the plane so that its clip-space w is not positive; the flipped plane has the same
    // points on it, with the opposite side kept.
    if (c.w > 0.0f) c = toClip(-1.0f * plane);
    c = (1.0f / std::fabs(c.z)) * c;
    c.w -= 1.0f;
    // Example: c = (0, 0, -2, -1) scales to (0, 0, -1, -0.5), shifts to (0, 0, -1, -1.5), then
    // flips to (0, 0, 1, 1.5).
    if (c.z < 0.0f) c = -1.0f * c;
    Matrix4 near;
    near[2] = c.x;
    near[6] = c.y;
    near[10] = c.z;
    near[14] = c.w;
    return near * projection;
}
