#pragma once
// The interleaved vertex layouts every mesh is drawn from. The draw routines
// (render/mesh.h) take their strides and offsets from these records; the
// static_asserts keep the sizes the buffers were made for.

#include "math/vector.h"

// 20 bytes: position, texture set 0 at 12.
struct QuadVertex {
    Vector3 position;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(QuadVertex) == 20, "quad layout");

// 32 bytes: position, normal at 12, texture set 0 at 24 (lightning
// segments, tree and town meshes).
struct LitTexturedVertex {
    Vector3 position;
    Vector3 normal;
    float u = 0.0f, v = 0.0f;
};
static_assert(sizeof(LitTexturedVertex) == 32, "lit textured layout");

// 56 bytes: position, normal at 12, texture coordinates at 24, then the
// tangent frame in texture-coordinate sets 1 (at 32) and 2 (at 44) (the
// landscape's grids; uploaded as they are).
struct TerrainVertex {
    Vector3 position;
    Vector3 normal;
    float u = 0.0f, v = 0.0f;
    Vector3 tangent;
    Vector3 bitangent;
};
static_assert(sizeof(TerrainVertex) == 56, "terrain layout");

// 64 bytes: position, normal at 12, bytes 24..31 unused, texture set 0 at 32
// and set 1 at 48 holding the eight bone weights (procedural primitives).
struct PrimitiveVertex {
    Vector3 position;
    Vector3 normal;
    float unused[2] = {0.0f, 0.0f};
    float weights[8] = {0, 0, 0, 0, 0, 0, 0, 0};
};
static_assert(sizeof(PrimitiveVertex) == 64, "primitive layout");

// 88 bytes: position, normal at 12, set 0 at 24 (2), set 1 at 32 (4), set 2
// at 48 (3), set 3 at 60 (3), set 4 at 72 (4) (town buildings).
struct MultiSetVertex {
    Vector3 position;
    Vector3 normal;
    float set0[2] = {0, 0};
    float set1[4] = {0, 0, 0, 0};
    float set2[3] = {0, 0, 0};
    float set3[3] = {0, 0, 0};
    float set4[4] = {0, 0, 0, 0};
};
static_assert(sizeof(MultiSetVertex) == 88, "multi-set layout");

// 16 bytes: a homogeneous point (rope points read back from a texture).
struct PointVertex {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
};
static_assert(sizeof(PointVertex) == 16, "point layout");
