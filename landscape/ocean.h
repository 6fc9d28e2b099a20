#pragma once
// The sea: one very large flat quad at a fixed height, shaded with a planar
// reflection of the scene and a tiling normal map of wind-driven waves.
//
// The processor half (this header's free functions) builds the wave
// spectrum, the height field and the normal map bytes, and the water plane's
// matrices; the GL half (Ocean::setup) makes the reflection target, the
// plane's buffers and the normal-map texture.

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "landscape/terrain.h"
#include "math/matrix.h"
#include "math/vector.h"

// The normal map is kWaveMapSize x kWaveMapSize texels, built from
// kWaveComponentsPerSide x kWaveComponentsPerSide cosine waves whose wave
// vectors are whole multiples of 2 pi / kWaveMapSize, so it tiles.
inline constexpr int kWaveMapSize = 128;
inline constexpr int kWaveComponentsPerSide = 64;
inline constexpr int kReflectionSize = 512;
inline constexpr float kWaterHeight = -950.0f;

struct WaveComponent {
    float kx = 0.0f, ky = 0.0f;  // wave vector
    float amplitude = 0.0f;
};

// The Phillips spectrum for wave vector k under `wind` (amplitude A, gravity
// g): 0 for k = 0, else A exp(-1 / (|k|^2 L^2)) (k^ . w^)^2 / |k|^4 with
// L = |wind|^2 / g.
float phillips(float A, float g, float kx, float ky, float windX, float windY);

// The 64 x 64 wave components, a outer and b inner, k = (a, b) * 2 pi / 128,
// each with one Gaussian draw from the shared generator in that order.
std::vector<WaveComponent> buildWaveComponents();

// The 128 x 128 height field h(x, y) (element x * 128 + y), the sum over the
// components of cos(x kx + y ky) * amplitude * 0.2. Every phase is a whole
// multiple of 2 pi / 128, so the sum is taken from a table of the 128 phases,
// split by the angle-sum rule into a sum over b per (a, y) and a sum over a
// per texel. Expects the 64 x 64 components in the order built above; any
// other count gives a flat field.
std::vector<float> waveHeightField(const std::vector<WaveComponent>& components);
// The same sum evaluated term by term with the cosine of the float phase:
// the reference the fast sum is checked against. Slow (4096 cosines a texel).
std::vector<float> waveHeightFieldDirect(const std::vector<WaveComponent>& components);

// Normal-map bytes (RGB, texel x * 128 + y) of a 128 x 128 height field: the
// cross product of the two normalized forward differences (wrapping around),
// each component mapped by trunc((n + 1) * 127.5). A flat spot is (127, 127, 255).
std::vector<std::uint8_t> waveNormalBytes(const std::vector<float>& heights);

// The plane (a, b, c, d) the water matrix's normal (third column) and
// translation give: (-n, n . p). For the sea, (0, 0, -1, -950).
Vector4 waterPlaneCoefficients(const Matrix4& waterMatrix);

// The projection whose near plane is the water plane, for drawing the
// reflected scene: with M = projection * view * world, the plane is taken to
// clip space (inverse(M)^T * plane), turned so that its w is not positive,
// scaled to |z| = 1, moved by -1 in w and turned to a positive z; it then
// replaces the third row. Geometry on the far side of the plane from the
// reflected camera (below the water) is clipped.
Matrix4 obliqueWaterProjection(const Matrix4& projection, const Matrix4& view, const Matrix4& world,
                               const Vector4& plane);

// The sea's GL objects and matrices.
struct Ocean {
    // The reflection target, then the water plane, its mirror matrix and the
    // normal map. Draws from the shared generator (the plane's noise set-up
    // reseeds it, then one Gaussian per wave component).
    void setup();

    GLuint reflectionFramebuffer = 0;
    GLuint reflectionDepth = 0;    // depth renderbuffer
    GLuint reflectionTexture = 0;  // 512 x 512 RGBA8
    Terrain waterPlane;            // 2 x 2 grid, 200000 units wide, at height 0
    Matrix4 waterMatrix;           // translation (x, y, -950); x and y follow the camera
    Matrix4 mirrorMatrix;          // reflection about the water plane
    GLuint waveNormalMap = 0;      // 128 x 128 RGB8, repeating
};
