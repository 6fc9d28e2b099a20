#include "landscape/terrain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace {

// A terrain with hand-set heights, for the queries and the shadow sweep.
Terrain flatTerrain(std::uint32_t n, float worldSize) {
    Terrain terrain;
    terrain.buildGrid(n, worldSize, 0.0f, 1, 1.0);
    return terrain;
}

void setHeight(Terrain& terrain, std::uint32_t i, std::uint32_t j, float z) {
    terrain.vertices[i * terrain.gridSize + j].position.z = z;
}

}  // namespace

TEST(Terrain, FlatGridHasUprightFramesAndQuadIndices) {
    const Terrain terrain = flatTerrain(2, 200000.0f);
    ASSERT_EQ(terrain.vertices.size(), 4u);
    for (const TerrainVertex& vertex : terrain.vertices) {
        EXPECT_EQ(vertex.position.z, 0.0f);
        EXPECT_EQ(vertex.normal, Vector3(0, 0, 1));
        EXPECT_EQ(vertex.tangent, Vector3(1, 0, 0));
        EXPECT_EQ(vertex.bitangent, Vector3(0, 1, 0));
    }
    EXPECT_EQ(terrain.vertices[0].position, Vector3(-100000, -100000, 0));
    EXPECT_EQ(terrain.vertices[1].position, Vector3(-100000, 100000, 0));  // j runs along y
    EXPECT_EQ(terrain.vertices[2].position, Vector3(100000, -100000, 0));
    EXPECT_EQ(terrain.indices, (std::vector<std::uint32_t>{0, 1, 3, 3, 2, 0}));
}

TEST(Terrain, FirstLandscapeIsCentredAndDeterministic) {
    Terrain a, b;
    a.buildGrid(256, 40000.0f, 144000.0f, 2348, 10.0);
    b.buildGrid(256, 40000.0f, 144000.0f, 2348, 10.0);
    EXPECT_EQ(a.vertexHeight(128, 128), 0.0f);
    EXPECT_EQ(a.indices.size(), 6u * 255 * 255);

    float lowest = 0.0f, highest = 0.0f;
    bool same = true;
    for (std::size_t k = 0; k < a.vertices.size(); ++k) {
        const TerrainVertex& v = a.vertices[k];
        same = same && v.position == b.vertices[k].position;
        lowest = std::min(lowest, v.position.z);
        highest = std::max(highest, v.position.z);
        EXPECT_TRUE(std::isfinite(v.position.z)) << k;  // includes the last row and column
        EXPECT_NEAR(v.normal.length(), 1.0f, 1e-5f) << k;
        EXPECT_NEAR(dot(v.normal, v.tangent), 0.0f, 1e-5f) << k;
        EXPECT_NEAR(dot(v.normal, v.bitangent), 0.0f, 1e-5f) << k;
        EXPECT_GT(v.normal.z, 0.0f) << k;
    }
    EXPECT_TRUE(same);
    EXPECT_LT(lowest, -100.0f);  // real relief, not a flat plate
    EXPECT_GT(highest, 100.0f);
}

TEST(Terrain, HeightAtMatchesVerticesAndInterpolates) {
    Terrain terrain;
    terrain.buildGrid(256, 40000.0f, 10400.0f, 8142, 4.0);
    for (std::uint32_t i : {0u, 17u, 127u, 128u, 254u}) {
        for (std::uint32_t j : {0u, 99u, 128u, 254u}) {
            const Vector3& p = terrain.vertices[i * 256 + j].position;
            EXPECT_NEAR(terrain.heightAt(p.x, p.y), p.z, 1e-2f) << i << ", " << j;
        }
    }
    // The world origin lies halfway between vertices 127 and 128 both ways.
    const float mean = 0.25f * (terrain.vertexHeight(127, 127) + terrain.vertexHeight(127, 128) +
                                terrain.vertexHeight(128, 127) + terrain.vertexHeight(128, 128));
    EXPECT_NEAR(terrain.heightAt(0.0f, 0.0f), mean, 1e-2f);
    // On and beyond the upper edges the query stays on the grid.
    EXPECT_NEAR(terrain.heightAt(20000.0f, 20000.0f), terrain.vertexHeight(255, 255), 1e-2f);
    EXPECT_NEAR(terrain.heightAt(25000.0f, -30000.0f), terrain.vertexHeight(255, 0), 1e-2f);
    EXPECT_EQ(Terrain().heightAt(0.0f, 0.0f), 0.0f);  // nothing generated, nothing read
}

TEST(Terrain, SunMovesInTheDiagonalPlane) {
    const Vector3 zenith = sunPositionForAngle(0.0f);
    EXPECT_EQ(zenith, Vector3(0, 0, 1415097.0f));
    const Vector3 low = sunPositionForAngle(1.5f);
    EXPECT_FLOAT_EQ(low.x, low.y);
    EXPECT_NEAR(low.length(), 1415097.0f, 1.0f);
    EXPECT_NEAR(low.z, 1415097.0f * std::cos(1.5f), 1.0f);
}

TEST(ShadowMask, LowSunLeavesCellsBehindARidgeDark) {
    // 32 x 32 cells 100 units apart; a 50-unit ridge two cells thick along
    // i + j = 20, 21. The demo's evening sun (angle 1.5) lies towards +x, +y,
    // so the light steps diagonally towards smaller i + j and drops about 10
    // units per step.
    Terrain terrain = flatTerrain(32, 3100.0f);
    for (std::uint32_t i = 0; i <= 20; ++i) setHeight(terrain, i, 20 - i, 50.0f);
    for (std::uint32_t i = 0; i <= 21; ++i) setHeight(terrain, i, 21 - i, 50.0f);
    const std::vector<std::uint8_t> mask = computeShadowMask(terrain, sunPositionForAngle(1.5f));
    ASSERT_EQ(mask.size(), 32u * 32);
    auto at = [&](int i, int j) { return mask[i * 32 + j]; };

    EXPECT_EQ(at(10, 10), 255);  // the ridge itself
    EXPECT_EQ(at(10, 11), 255);
    EXPECT_EQ(at(20, 0), 255);
    EXPECT_EQ(at(10, 9), 0);  // just behind it
    EXPECT_EQ(at(5, 10), 0);
    EXPECT_EQ(at(3, 3), 255);    // far behind: the ray has come down
    EXPECT_EQ(at(15, 15), 255);  // in front, facing the sun
    EXPECT_EQ(at(31, 31), 255);
}

TEST(ShadowMask, SunAlongAnAxisAndInTheZenith) {
    Terrain terrain = flatTerrain(16, 1500.0f);
    for (std::uint32_t j = 0; j < 16; ++j) setHeight(terrain, 8, j, 100.0f);
    // Low sun straight over the +x edge: the shadow falls towards smaller i.
    const std::vector<std::uint8_t> axis = computeShadowMask(terrain, {1000000.0f, 0.0f, 50000.0f});
    EXPECT_EQ(axis[8 * 16 + 5], 255);
    EXPECT_EQ(axis[7 * 16 + 5], 0);
    EXPECT_EQ(axis[9 * 16 + 5], 255);
    // The sun overhead casts nothing.
    for (std::uint8_t texel : computeShadowMask(terrain, {0.0f, 0.0f, 1000000.0f})) ASSERT_EQ(texel, 255);
}

TEST(TerrainBlocks, EveryTriangleOnceAndEveryVertexInsideItsBlock) {
    Terrain terrain;
    terrain.buildGrid(37, 4000.0f, 900.0f, 2348, 2.0);
    // 36 cells a side: blocks of 16, 16 and 4 cells, and one block for all.
    for (std::uint32_t cells : {16u, 36u, 50u}) {
        std::vector<std::uint32_t> blockIndices;
        const std::vector<TerrainBlock> blocks = terrainBlocks(terrain.vertices, terrain.gridSize, cells, blockIndices);
        const std::size_t side = (36 + cells - 1) / cells;
        ASSERT_EQ(blocks.size(), side * side) << cells;

        std::vector<std::array<std::uint32_t, 3>> expected, drawn;
        for (std::size_t k = 0; k < terrain.indices.size(); k += 3)
            expected.push_back({terrain.indices[k], terrain.indices[k + 1], terrain.indices[k + 2]});
        std::uint32_t next = 0;
        for (const TerrainBlock& block : blocks) {
            EXPECT_EQ(block.firstIndex, next);  // the blocks tile the buffer in order
            next += block.indexCount;
            for (std::uint32_t k = block.firstIndex; k < block.firstIndex + block.indexCount; k += 3) {
                drawn.push_back({blockIndices[k], blockIndices[k + 1], blockIndices[k + 2]});
                for (int c = 0; c < 3; ++c) {
                    const Vector3 p = terrain.vertices[blockIndices[k + c]].position;
                    EXPECT_LE((p - block.centre).length(), block.radius * 1.0001f + 1e-3f);
                }
            }
        }
        EXPECT_EQ(next, blockIndices.size());
        std::sort(expected.begin(), expected.end());
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, expected) << cells;
    }
}

TEST(TerrainBlocks, OwnVerticesGiveTheSameTrianglesInShortRanges) {
    Terrain terrain;
    terrain.buildGrid(37, 4000.0f, 900.0f, 2348, 2.0);
    for (std::uint32_t cells : {16u, 36u}) {
        std::vector<std::uint32_t> shared, own;
        std::vector<TerrainVertex> blockVertices;
        const std::vector<TerrainBlock> reference = terrainBlocks(terrain.vertices, terrain.gridSize, cells, shared);
        const std::vector<TerrainBlock> blocks =
            terrainBlocks(terrain.vertices, terrain.gridSize, cells, own, &blockVertices);
        ASSERT_EQ(blocks.size(), reference.size());
        ASSERT_EQ(own.size(), shared.size());
        std::uint32_t nextVertex = 0;
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const TerrainBlock& block = blocks[b];
            EXPECT_EQ(block.firstIndex, reference[b].firstIndex);
            EXPECT_EQ(block.indexCount, reference[b].indexCount);
            EXPECT_EQ(block.firstVertex, nextVertex);  // the blocks' vertices tile the array in order
            nextVertex += block.vertexCount;
            EXPECT_LE(block.vertexCount, (cells + 1) * (cells + 1));
            for (std::uint32_t k = block.firstIndex; k < block.firstIndex + block.indexCount; ++k) {
                // Inside the block's own range, and the same vertex, in the same order.
                ASSERT_GE(own[k], block.firstVertex);
                ASSERT_LT(own[k], block.firstVertex + block.vertexCount);
                const TerrainVertex& mine = blockVertices[own[k]];
                const TerrainVertex& grid = terrain.vertices[shared[k]];
                ASSERT_EQ(0, std::memcmp(&mine, &grid, sizeof mine)) << "index " << k;
            }
        }
        EXPECT_EQ(nextVertex, blockVertices.size());
    }
}

namespace {

// Twice the signed area of triangle (a, b, c) of grid vertices, in grid steps.
long long doubleArea(std::uint32_t n, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    auto r = [n](std::uint32_t k) { return static_cast<long long>(k / n); };
    auto j = [n](std::uint32_t k) { return static_cast<long long>(k % n); };
    return (r(b) - r(a)) * (j(c) - j(a)) - (j(b) - j(a)) * (r(c) - r(a));
}

// The edges of triangles `indices` [first, first + count) that lie on the
// border of block `rows` x `columns` (grid vertex ranges), as ordered pairs.
std::vector<std::pair<std::uint32_t, std::uint32_t>> borderEdges(const std::vector<std::uint32_t>& indices,
                                                                 std::uint32_t first, std::uint32_t count,
                                                                 std::uint32_t n, std::uint32_t r0, std::uint32_t r1,
                                                                 std::uint32_t j0, std::uint32_t j1) {
    auto onSide = [&](std::uint32_t a, std::uint32_t b) {
        const std::uint32_t ra = a / n, ja = a % n, rb = b / n, jb = b % n;
        return (ra == rb && (ra == r0 || ra == r1)) || (ja == jb && (ja == j0 || ja == j1));
    };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
    for (std::uint32_t k = first; k < first + count; k += 3) {
        for (int e = 0; e < 3; ++e) {
            const std::uint32_t a = indices[k + e], b = indices[k + (e + 1) % 3];
            if (onSide(a, b)) edges.emplace_back(std::min(a, b), std::max(a, b));
        }
    }
    std::sort(edges.begin(), edges.end());
    return edges;
}

}  // namespace

TEST(TerrainBlocks, CoarseBlocksCoverTheirSquareAndMeetTheirNeighboursAtFullDetail) {
    Terrain terrain;
    // 36 cells: blocks of 16, 16 and 4 cells; 35 cells: 16, 16 and 3. A
    // level of step s needs a multiple of s cells, at least 4 s, both ways:
    // the 16-cell blocks have both levels, the others none.
    for (std::uint32_t n : {37u, 36u}) {
        terrain.buildGrid(n, 4000.0f, 900.0f, 2348, 2.0);
        std::vector<std::uint32_t> full, coarse;
        const std::vector<TerrainBlock> blocks = terrainBlocks(terrain.vertices, n, 16, full, nullptr, &coarse);
        ASSERT_EQ(blocks.size(), 9u);
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const TerrainBlock& block = blocks[b];
            const std::uint32_t r0 = static_cast<std::uint32_t>(b / 3) * 16,
                                j0 = static_cast<std::uint32_t>(b % 3) * 16;
            const std::uint32_t r1 = std::min(r0 + 16, n - 1), j1 = std::min(j0 + 16, n - 1);
            const bool wide = r1 - r0 == 16 && j1 - j0 == 16;
            std::uint32_t finer = block.indexCount;
            for (int level = 0; level < kTerrainCoarseLevels; ++level) {
                const TerrainBlock::Coarse& c = block.coarse[level];
                ASSERT_EQ(c.indexCount > 0, wide) << n << " block " << b << " level " << level;
                if (!wide) continue;
                EXPECT_LT(c.indexCount, finer * 3 / 4) << "block " << b << " level " << level;
                finer = c.indexCount;
                // Same area, every triangle turned the way the full ones are.
                const long long turn =
                    doubleArea(n, full[block.firstIndex], full[block.firstIndex + 1], full[block.firstIndex + 2]);
                long long area = 0;
                for (std::uint32_t k = c.firstIndex; k < c.firstIndex + c.indexCount; k += 3) {
                    const long long a = doubleArea(n, coarse[k], coarse[k + 1], coarse[k + 2]) * turn;
                    ASSERT_GT(a, 0) << "block " << b << " level " << level << " index " << k;
                    area += a;
                }
                EXPECT_EQ(area, 2LL * (r1 - r0) * (j1 - j0)) << "block " << b << " level " << level;
                // Along its border the same edges as at full detail: no gap
                // towards a neighbour drawn at any detail.
                EXPECT_EQ(borderEdges(coarse, c.firstIndex, c.indexCount, n, r0, r1, j0, j1),
                          borderEdges(full, block.firstIndex, block.indexCount, n, r0, r1, j0, j1))
                    << "block " << b << " level " << level;
                EXPECT_GT(c.error, 0.0f);
            }
        }
    }
}

TEST(TerrainBlocks, CoarseErrorIsTheLargestMissOfALeftOutVertex) {
    // Flat, 33 vertices a side: 2 x 2 blocks of 16 cells. One vertex raised
    // by 50 in the first block (rows and columns 0..16).
    struct Case {
        std::uint32_t i, j;
        float half, quarter;
        const char* what;
    };
    const Case cases[] = {
        {5, 7, 50.0f, 50.0f, "left out inside"},
        {1, 1, 50.0f, 50.0f, "left out, a corner cell's middle"},
        {4, 6, 25.0f, 50.0f, "a corner of the half level (the middles beside it miss half), left out by the quarter"},
        {8, 12, 25.0f, 37.5f, "a corner of both levels: the quarter's neighbours lie a quarter step off"},
        {0, 5, 0.0f, 25.0f, "kept on the block's edge: on the half level's edges, inside the quarter's fan"},
    };
    for (const Case& c : cases) {
        Terrain terrain = flatTerrain(33, 3200.0f);
        setHeight(terrain, c.i, c.j, 50.0f);
        std::vector<std::uint32_t> full, coarse;
        const std::vector<TerrainBlock> blocks = terrainBlocks(terrain.vertices, 33, 16, full, nullptr, &coarse);
        ASSERT_EQ(blocks.size(), 4u);
        EXPECT_FLOAT_EQ(blocks[0].coarse[0].error, c.half) << c.what;
        EXPECT_FLOAT_EQ(blocks[0].coarse[1].error, c.quarter) << c.what;
        for (std::size_t b = 1; b < 4; ++b)
            for (const TerrainBlock::Coarse& level : blocks[b].coarse) EXPECT_EQ(level.error, 0.0f) << c.what;
    }
}
