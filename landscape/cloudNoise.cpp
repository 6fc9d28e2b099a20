/*
 * Repacks the noise volume into 2D textures, each holding four consecutive depth layers of one
 * channel. For a depth coordinate it finds the plane and the per-channel weights that reproduce
 * the linearly filtered, wrapped lookup between two neighbouring layers.
 */
#include "landscape/cloudNoise.h"

#include <cmath>

#include "gl/extensions.h"
#include "gl/glObjects.h"

// With depth 8 and z 0.01, u is -0.42, below is -1 and f is 0.58. The layer wraps to 7, giving
// plane 3 (layers 6, 7, 0, 1), so channel 1 weighs 0.42 and channel 2 weighs 0.58.
CloudPlaneLookup cloudPlaneLookup(float z, int depth) {
    // Linear filtering centres texel i at (i + 0.5) / depth.
    const float u = z * static_cast<float>(depth) - 0.5f;
    const float below = std::floor(u);
    const float f = u - below;
    int layer = static_cast<int>(below) % depth;
    if (layer < 0) layer += depth;
    CloudPlaneLookup lookup;
    lookup.plane = layer / 2;
    const int first = layer - 2 * lookup.plane;  // 0 or 1: where the pair starts inside the plane
    lookup.weights[first] = 1.0f - f;
    lookup.weights[first + 1] = f;
    return lookup;
}

std::vector<std::uint8_t> cloudPlaneTexels(const std::vector<std::uint8_t>& volume, int size, int depth, int channel,
                                           int plane) {
    const std::size_t layerTexels = static_cast<std::size_t>(size) * size;
    std::vector<std::uint8_t> texels(layerTexels * 4);
    for (int k = 0; k < kCloudPlaneLayers; ++k) {
        // The upper layers of the last plane wrap to the start of the volume: 6, 7, 0, 1 for depth
        // 8.
        const std::size_t layer = static_cast<std::size_t>((2 * plane + k) % depth);
        const std::uint8_t* source = volume.data() + layer * layerTexels * 4 + channel;
        for (std::size_t i = 0; i < layerTexels; ++i) texels[4 * i + k] = source[4 * i];
    }
    return texels;
}

void makeCloudPlanes(const std::vector<std::uint8_t>& volume, int size, int depth, GLuint* planes) {
    const int perChannel = depth / 2;
    TextureDescription description;
    description.internalFormat = GL_RGBA8;
    description.width = description.height = size;
    for (int channel = 0; channel < 3; ++channel) {
        for (int plane = 0; plane < perChannel; ++plane) {
            const std::vector<std::uint8_t> texels = cloudPlaneTexels(volume, size, depth, channel, plane);
            description.pixels = texels.data();
            planes[channel * perChannel + plane] = makeTexture(description);
        }
    }
}
