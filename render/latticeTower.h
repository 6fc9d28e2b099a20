#pragma once
// Lattice towers: the steel structure of the power pylon, built from quads.
// A tower is a stack of square frames, four slanted corner legs and crossed
// struts between neighbouring legs at every level, optionally sheared
// sideways. Every building block writes quads (four consecutive vertices),
// which the index buffer turns into two triangles each.
//
// The blocks write into interleaved float vertices: the position at float 0,
// the normal at float 3, `stride` floats per vertex (16 for the 64-byte
// primitive layout).

#include <cstdint>
#include <vector>

#include "math/vector.h"

class Mesh;

struct VertexWriter {
    float* data = nullptr;
    int stride = 16;

    float* at(int index) const { return data + static_cast<std::ptrdiff_t>(index) * stride; }
    Vector3 position(int index) const {
        const float* v = at(index);
        return {v[0], v[1], v[2]};
    }
    Vector3 normal(int index) const {
        const float* v = at(index);
        return {v[3], v[4], v[5]};
    }
    void setPosition(int index, const Vector3& p) const {
        float* v = at(index);
        v[0] = p.x;
        v[1] = p.y;
        v[2] = p.z;
    }
    void setNormal(int index, const Vector3& n) const {
        float* v = at(index);
        v[3] = n.x;
        v[4] = n.y;
        v[5] = n.z;
    }
    // The writer `count` vertices further on.
    VertexWriter advanced(int count) const { return {at(count), stride}; }
};

// Axis-aligned box a x b x c centred on the origin, cut into `slices`
// horizontal slices. 16 * slices + 8 vertices.
int emitBox(const VertexWriter& out, float a, float b, float c, int slices);
// Flat annulus from z = 0 to ringHeight in `segments` sectors; with four
// segments a square frame whose corners lie on the axes. 16 * segments vertices.
int emitRing(const VertexWriter& out, float outerRadius, float innerRadius, float ringHeight, int segments);
// Four-sided prism of `radius` around start -> end, its sides oriented by the
// direction of the leg it starts on (`reference`). 24 vertices.
int emitStrut(const VertexWriter& out, const Vector3& start, const Vector3& end, const Vector3& reference,
              float radius);

void translateVertices(const VertexWriter& out, int count, const Vector3& offset);
// Transforms positions and normals by the rotation matrix for `angle` about
// `axis`, read row by row: the vertices turn by -angle.
void rotateVertices(const VertexWriter& out, int count, float angle, const Vector3& axis);

struct TowerShape {
    float height = 0.0f;
    float bottomRadius = 0.0f;
    float topRadius = 0.0f;
    int levels = 2;
    float frameWidth = 0.0f;
    float frameHeight = 0.0f;
    float legThickness = 0.0f;
    float strutRadius = 0.0f;
    float shearX = 0.0f;
    float shearY = 0.0f;
};

// 320 * levels - 160 vertices: 64 per frame, 16 * levels + 8 per leg and
// 192 per level gap of struts.
int towerVertexCount(int levels);
// The indices of the frames and the legs, which come first: drawing only
// these leaves out the crossed struts.
int towerFrameIndexCount(int levels);

// Fills `vertices` (towerVertexCount * stride floats, weights untouched) and
// appends the quad indices of that many vertices to `indices`.
void buildTowerVertices(const TowerShape& shape, const VertexWriter& vertices);
std::vector<std::uint32_t> quadIndices(int vertexCount);

// The whole tower into a mesh: shape, vertices, indices and index buffer,
// every vertex bound to bone 0 (which also uploads the vertices).
void buildTower(Mesh& mesh, const TowerShape& shape);
// The processor half of buildTower: no buffers are made.
void buildTowerGeometry(Mesh& mesh, const TowerShape& shape);
// A writer over a mesh's vertices.
VertexWriter meshVertices(Mesh& mesh);
