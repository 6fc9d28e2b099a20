#pragma once
// A square heightfield landscape centred on the origin, z up, generated from
// seeded fractal value noise. Vertex (i, j) is element i * n + j: i runs along
// x, j along y. The same generator with a 2 x 2 grid and no height gives the
// flat ocean plane.

#include <cstdint>
#include <vector>

#include "math/noise.h"
#include "math/vector.h"
#include "render/vertexLayouts.h"

// Coarser details a terrain block has besides its own: half and quarter.
constexpr int kTerrainCoarseLevels = 2;

// The grid cut into square blocks of cells, so that a pass can skip what it
// cannot see and draw the rest nearest first.
struct TerrainBlock {
    std::uint32_t firstIndex = 0;  // into the block index buffer
    std::uint32_t indexCount = 0;
    std::uint32_t firstVertex = 0;  // the block's own vertices, when it has them
    std::uint32_t vertexCount = 0;
    Vector3 centre;  // bounding sphere of the block's vertices
    float radius = 0.0f;
    Vector3 low, high;  // the box of the block's vertices
    // The block at coarser detail: level 0 keeps every other row and
    // column of its vertices inside, level 1 every fourth; both keep all
    // vertices along its edges, so that it meets a neighbour at any detail
    // without a gap. A level needs a block whose cells on both sides are a
    // multiple of its step, and four steps at least (indexCount 0
    // otherwise). `error` is the largest height by which the level's
    // surface misses a vertex it leaves out.
    struct Coarse {
        std::uint32_t firstIndex = 0;  // into the coarse index list (in the buffer: after the full ones)
        std::uint32_t indexCount = 0;
        float error = 0.0f;
    };
    Coarse coarse[kTerrainCoarseLevels];
};

class Terrain {
public:
    // Builds the grid on the processor, then uploads the height texture and
    // the vertex and index buffers (needs a current GL context).
    void generate(std::uint32_t gridSize, float worldSize, float heightScale, std::int32_t seed, double exponent);
    // The processor half of generate: vertices, tangent frames and indices.
    void buildGrid(std::uint32_t gridSize, float worldSize, float heightScale, std::int32_t seed, double exponent);
    // The GL half: height texture and the two buffers.
    void upload();

    // Height of vertex (i, j).
    float vertexHeight(std::uint32_t i, std::uint32_t j) const { return vertices[i * gridSize + j].position.z; }
    // Bilinear ground height at world position (x, y). Positions outside the
    // square take the height of its nearest edge.
    float heightAt(float x, float y) const;

    // Recomputes the shadow mask for light coming from `sunPosition` (a far
    // point; the light travels from it towards the origin) and uploads it.
    void computeShadows(const Vector3& sunPosition);

    std::vector<TerrainVertex> vertices;
    std::vector<std::uint32_t> indices;
    NoiseGenerator noise;
    float heightScale = 0.0f;
    std::uint32_t gridSize = 0;
    unsigned int vertexBuffer = 0;
    unsigned int indexBuffer = 0;
    unsigned int shadowTexture = 0;  // 0 until the first computeShadows
    unsigned int heightTexture = 0;
    std::vector<TerrainBlock> blocks;    // filled by upload()
    unsigned int blockIndexBuffer = 0;   // the grid's triangles in block order, then the coarse ones
    unsigned int blockVertexBuffer = 0;  // every block's own vertices, which blockIndexBuffer indexes
    float worldSize = 0.0f;
};

// The blocks of a grid of n x n vertices, `cells` cells on a side (the last
// row and column of blocks may be narrower), and their triangles in block
// order: every block's cells in the order of the grid's own index list.
// Given `blockVertices`, every block gets its own copy of the vertices it
// uses there, row by row, and its indices point into that array: a draw of
// one block then reaches (cells + 1)^2 vertices in one short range, which
// a software vertex stage runs once each, instead of rows spread across the
// whole grid. Without it the indices point into `vertices`.
// Given `coarseIndices`, the blocks get the triangles of their coarser
// levels there too (indexing what their full ones index), with their errors.
std::vector<TerrainBlock> terrainBlocks(const std::vector<TerrainVertex>& vertices, std::uint32_t n,
                                        std::uint32_t cells, std::vector<std::uint32_t>& blockIndices,
                                        std::vector<TerrainVertex>* blockVertices = nullptr,
                                        std::vector<std::uint32_t>* coarseIndices = nullptr);

// The shadow mask of a horizon sweep along the sun direction: n * n bytes,
// element i * n + j, 255 where cell (i, j) is lit and 0 where the terrain
// upstream towards the sun hides it. A sun in the zenith lights everything.
std::vector<std::uint8_t> computeShadowMask(const Terrain& terrain, const Vector3& sunPosition);

// The far point the sunlight comes from for a sun `angle` radians from the
// zenith; the sun moves in the vertical plane x = y.
Vector3 sunPositionForAngle(float angle);
