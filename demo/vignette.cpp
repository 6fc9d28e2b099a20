#include "demo/vignette.h"

#include <cmath>
#include <vector>

#include "gl/glObjects.h"

unsigned char vignetteAlpha(int x, int y) {
    // The factors are exactly 1/768 and 1/432: the edge of the picture's width
    // and height lies at distance 512/768 and 216/432 from the centre.
    const float dx = static_cast<float>(std::abs(512 - x)) * (1.0f / 768.0f);
    const float dy = static_cast<float>(std::abs(512 - y)) * (1.0f / 432.0f);
    const int value = static_cast<int>(229.5f * (dx * dx * dx + dy * dy * dy));
    return static_cast<unsigned char>(value & 0xff);
}

GLuint makeVignetteTexture() {
    std::vector<unsigned char> texels(static_cast<size_t>(vignetteSize) * vignetteSize * 4, 0);
    size_t k = 0;
    for (int y = 0; y < vignetteSize; ++y) {
        for (int x = 0; x < vignetteSize; ++x, k += 4) texels[k + 3] = vignetteAlpha(x, y);
    }

    TextureDescription d;
    d.internalFormat = GL_RGBA8;
    d.width = d.height = vignetteSize;
    d.pixels = texels.data();
    return makeTexture(d);
}
