#pragma once
// The cloud layer reads its noise volume one depth at a time: every slice,
// every octave, samples the volume on a plane of constant depth. A 2D
// texture that holds four consecutive depth layers of one channel in its
// four channels gives the same value as the trilinear volume lookup from one
// bilinear lookup and a dot product with the depth weights, at about half
// the cost on a software rasteriser.

#include <GL/gl.h>

#include <cstdint>
#include <vector>

// Four depth layers a plane holds; a volume of `depth` layers gives
// depth / 2 planes per channel, plane g holding layers 2g .. 2g + 3 (wrapped),
// so every pair of neighbouring layers lies inside one plane.
constexpr int kCloudPlaneLayers = 4;

// The plane to sample and its channel weights for the depth coordinate z
// (texture space, the volume repeating every 1) of a volume `depth` layers
// deep, filtered linearly and wrapped.
struct CloudPlaneLookup {
    int plane = 0;
    float weights[4] = {0, 0, 0, 0};
};
CloudPlaneLookup cloudPlaneLookup(float z, int depth);

// The RGBA bytes of plane `plane` of channel `channel` of an RGBA volume of
// size x size x depth texels (x fastest, then y, then depth).
std::vector<std::uint8_t> cloudPlaneTexels(const std::vector<std::uint8_t>& volume, int size, int depth, int channel,
                                           int plane);

// The planes of channels 0, 1 and 2 as linear, repeating 2D textures, into
// planes[channel * depth / 2 + plane] (3 * depth / 2 names). Leaves texture 0
// bound to GL_TEXTURE_2D.
void makeCloudPlanes(const std::vector<std::uint8_t>& volume, int size, int depth, GLuint* planes);
