#include "landscape/landscapeTextures.h"

#include <cmath>

#include "gl/extensions.h"
#include "gl/glObjects.h"
#include "math/noise.h"
#include "math/random.h"
#include "math/vector.h"

namespace {

constexpr int groundSize = 256;
constexpr int volumeSize = 512, volumeDepth = 8;
constexpr int bumpSize = 512;
constexpr int randomSize = 2048;

// Bytes of a value in [0, 256]: 256 (random01 == 1) keeps its low 8 bits, 0.
std::uint8_t lowByte(float scaled) { return static_cast<std::uint8_t>(static_cast<int>(scaled) & 0xFF); }

// A square RGB8 texture of tightly packed rows, mirrored at its edges.
TextureDescription mirroredRgbTexture(int size, const std::vector<std::uint8_t>& texels) {
    TextureDescription d;
    d.wrap = GL_MIRRORED_REPEAT;
    d.internalFormat = GL_RGB8;
    d.width = d.height = size;
    d.format = GL_RGB;
    d.pixels = texels.data();
    d.unpackAlignment = 1;
    return d;
}

}  // namespace

std::vector<std::uint8_t> groundTexels() {
    NoiseGenerator noise;
    noise.init(4545, 7, 8, 2, 0.99f);
    std::vector<float> values;
    values.reserve(groundSize * groundSize);
    float peak = noise.fractalNoise(0.0f, 0.0f);
    for (int i = 0; i < groundSize; ++i) {
        for (int j = 0; j < groundSize; ++j) {
            const float v =
                noise.fractalNoise(static_cast<float>(i) * 0.00390625f, static_cast<float>(j) * 0.00390625f);
            values.push_back(v);
            if (v > peak) peak = v;
        }
    }
    std::vector<std::uint8_t> texels;
    texels.reserve(values.size() * 3);
    // Divided rather than multiplied by 1/peak: the product can round just
    // below 1 at the peak, which would lose the top step of the scale.
    for (float v : values) {
        const float w = v / peak;
        texels.push_back(static_cast<std::uint8_t>(static_cast<int>(200.0f * w)));
        texels.push_back(static_cast<std::uint8_t>(static_cast<int>(150.0f * w)));
        texels.push_back(0);
    }
    return texels;
}

std::vector<std::uint8_t> halvedRgbLevel(const std::vector<std::uint8_t>& level, int size) {
    const int half = size > 1 ? size / 2 : 1;
    // A side of 1 has no second texel to pair with: it pairs with itself.
    const int step = size > 1 ? 1 : 0;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(half) * half * 3);
    const auto mean = [](int a, int b) { return (a + b + 1) >> 1; };
    for (int y = 0; y < half; ++y) {
        for (int x = 0; x < half; ++x) {
            const std::size_t row0 = static_cast<std::size_t>(2 * y) * size, row1 = row0 + step * size;
            const std::size_t left = static_cast<std::size_t>(2 * x), right = left + step;
            for (int c = 0; c < 3; ++c) {
                const int top = mean(level[(row0 + left) * 3 + c], level[(row0 + right) * 3 + c]);
                const int bottom = mean(level[(row1 + left) * 3 + c], level[(row1 + right) * 3 + c]);
                out[(static_cast<std::size_t>(y) * half + x) * 3 + c] = static_cast<std::uint8_t>(mean(top, bottom));
            }
        }
    }
    return out;
}

std::vector<std::uint8_t> noiseVolumeTexels() {
    std::vector<std::uint8_t> texels;
    texels.reserve(static_cast<std::size_t>(volumeSize) * volumeSize * volumeDepth * 4);
    RandomRun draws;
    for (int k = 0; k < volumeSize * volumeSize * volumeDepth; ++k) {
        const std::uint8_t a = lowByte(draws.next01() * 256.0f);
        const std::uint8_t b = lowByte(draws.next01() * 256.0f);
        draws.next();  // drawn but unused: keeps the sequence of later stages
        const std::uint8_t c = lowByte(draws.next01() * 256.0f);
        texels.insert(texels.end(), {c, b, a, a});
    }
    return texels;
}

std::vector<std::uint8_t> bumpTexels() {
    NoiseGenerator noise;
    noise.init(2348, 1, 6, 2, 0.5f);
    const float s = 0.001956947f;  // 1/511
    // Each texel needs the height at its own sample and at the next one along
    // both axes; the heights are a pure function of the sample, so they are
    // evaluated once on a (512 + 1)^2 grid and shared between neighbours.
    constexpr int samples = bumpSize + 1;
    std::vector<float> heights(static_cast<std::size_t>(samples) * samples);
    for (int x = 0; x < samples; ++x)
        for (int y = 0; y < samples; ++y)
            heights[x * samples + y] = static_cast<float>(
                std::pow(noise.fractalNoise(static_cast<float>(x) * s, static_cast<float>(y) * s), 4.0f));
    auto height = [&](int x, int y) { return heights[x * samples + y]; };

    std::vector<std::uint8_t> texels;
    texels.reserve(bumpSize * bumpSize * 3);
    for (int v = 0; v < bumpSize; ++v) {
        for (int i = 0; i < bumpSize; ++i) {
            const float h = height(v, i);
            const Vector3 du = Vector3(s, 0.0f, (height(v + 1, i) - h) * 0.15f).normalized();
            const Vector3 dv = Vector3(0.0f, s, (height(v, i + 1) - h) * 0.15f).normalized();
            const Vector3 n = cross(du, dv);
            texels.push_back(static_cast<std::uint8_t>(static_cast<int>((n.x + 1.0f) * 127.5f)));
            texels.push_back(static_cast<std::uint8_t>(static_cast<int>((n.y + 1.0f) * 127.5f)));
            texels.push_back(static_cast<std::uint8_t>(static_cast<int>((n.z + 1.0f) * 127.5f)));
        }
    }
    return texels;
}

std::vector<float> randomTexels() {
    std::vector<float> texels(static_cast<std::size_t>(randomSize) * randomSize);
    RandomRun draws;
    for (float& texel : texels) texel = draws.next01();
    return texels;
}

GLuint makeGroundTexture() { return makeGroundTexture(groundTexels()); }

GLuint makeGroundTexture(const std::vector<std::uint8_t>& texels) {
    TextureDescription d = mirroredRgbTexture(groundSize, texels);
    d.minFilter = GL_LINEAR_MIPMAP_LINEAR;
    // The mipmaps are made here rather than by the driver: its generation
    // builds a drawing program on first use, which costs far more than
    // these few averages.
    std::vector<std::vector<std::uint8_t>> levels;
    for (int size = groundSize; size > 1; size /= 2)
        levels.push_back(halvedRgbLevel(levels.empty() ? texels : levels.back(), size));
    for (const std::vector<std::uint8_t>& level : levels) d.mipmapPixels.push_back(level.data());
    return makeTexture(d);
}

GLuint makeNoiseVolume() { return makeNoiseVolume(noiseVolumeTexels()); }

GLuint makeNoiseVolume(const std::vector<std::uint8_t>& texels) {
    TextureDescription d;
    d.target = GL_TEXTURE_3D;
    d.internalFormat = GL_RGBA8;
    d.width = d.height = volumeSize;
    d.depth = volumeDepth;
    d.pixels = texels.data();
    return makeTexture(d);
}

GLuint makeBumpTexture() { return makeBumpTexture(bumpTexels()); }

GLuint makeBumpTexture(const std::vector<std::uint8_t>& texels) {
    return makeTexture(mirroredRgbTexture(bumpSize, texels));
}

GLuint makeRandomTexture() { return makeRandomTexture(randomTexels()); }

GLuint makeRandomTexture(const std::vector<float>& texels) {
    TextureDescription d;
    d.minFilter = d.magFilter = GL_NEAREST;
    d.wrap = GL_MIRRORED_REPEAT;
    d.internalFormat = GL_ALPHA32F_ARB;
    d.width = d.height = randomSize;
    d.format = GL_ALPHA;
    d.type = GL_FLOAT;
    d.pixels = texels.data();
    return makeTexture(d);
}
