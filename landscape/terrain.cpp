#include "landscape/terrain.h"

#include <algorithm>
#include <array>
#include <cmath>

void Terrain::buildGrid(std::uint32_t n, float worldSize_, float heightScale_, std::int32_t seed, double exponent) {
    gridSize = n;
    worldSize = worldSize_;
    heightScale = heightScale_;
    noise.init(seed, 1, 6, 2, 0.5f);

    vertices.assign(static_cast<std::size_t>(n) * n, TerrainVertex{});
    const float last = static_cast<float>(n - 1);
    for (std::uint32_t i = 0; i < n; ++i) {
        for (std::uint32_t j = 0; j < n; ++j) {
            TerrainVertex& vertex = vertices[i * n + j];
            const float u = static_cast<float>(i) / last;
            const float v = static_cast<float>(j) / last;
            // The power is taken in double: exponents up to 10 would lose the
            // low heights to rounding in single precision.
            const double height = std::pow(static_cast<double>(noise.fractalNoise(u, v)), exponent) * heightScale;
            vertex.position = {(u - 0.5f) * worldSize, (v - 0.5f) * worldSize, static_cast<float>(height)};
            vertex.normal = {0.0f, 0.0f, 1.0f};
            vertex.u = u;
            vertex.v = v;
            vertex.tangent = {1.0f, 0.0f, 0.0f};
            vertex.bitangent = {0.0f, 1.0f, 0.0f};
        }
    }

    // The centre of the landscape sits at height 0: the camera paths and the
    // pylon line were laid out against that.
    const float centre = vertices[(n / 2) * (n + 1)].position.z;
    for (TerrainVertex& vertex : vertices) vertex.position.z -= centre;

    // Normals and tangent frames from the forward differences; the last row
    // and column keep the flat frame set above.
    const Vector3 xAxis{1.0f, 0.0f, 0.0f};
    const Vector3 yAxis{0.0f, 1.0f, 0.0f};
    for (std::uint32_t i = 0; i + 1 < n; ++i) {
        for (std::uint32_t j = 0; j + 1 < n; ++j) {
            TerrainVertex& vertex = vertices[i * n + j];
            const Vector3 e1 = vertices[(i + 1) * n + j].position - vertex.position;
            const Vector3 e2 = vertices[i * n + j + 1].position - vertex.position;
            vertex.normal = cross(e1, e2).normalized();
            vertex.tangent = (xAxis - dot(xAxis, vertex.normal) * vertex.normal).normalized();
            vertex.bitangent = (yAxis - dot(yAxis, vertex.normal) * vertex.normal).normalized();
        }
    }

    indices.clear();
    indices.reserve(6 * static_cast<std::size_t>(n - 1) * (n - 1));
    for (std::uint32_t r = 0; r + 1 < n; ++r) {
        for (std::uint32_t j = 0; j + 1 < n; ++j) {
            const std::uint32_t a = r * n + j, b = r * n + j + 1;
            const std::uint32_t c = (r + 1) * n + j + 1, d = (r + 1) * n + j;
            indices.insert(indices.end(), {a, b, c, c, d, a});
        }
    }
}

void Terrain::generate(std::uint32_t n, float worldSize_, float heightScale_, std::int32_t seed, double exponent) {
    buildGrid(n, worldSize_, heightScale_, seed, exponent);
    upload();
}

float Terrain::heightAt(float x, float y) const {
    if (gridSize < 2) return 0.0f;  // not generated yet: no cell to read
    const float half = worldSize / 2.0f;
    const float cell = worldSize / static_cast<float>(gridSize - 1);
    // Clamped to the square, and the cell to the last full one, so a query on
    // or beyond the upper edges reads the edge instead of past the grid.
    const float px = std::clamp(x + half, 0.0f, worldSize);
    const float py = std::clamp(y + half, 0.0f, worldSize);
    const std::uint32_t i = std::min(static_cast<std::uint32_t>(px / cell), gridSize - 2);
    const std::uint32_t j = std::min(static_cast<std::uint32_t>(py / cell), gridSize - 2);
    const float fx = (px - static_cast<float>(i) * cell) / cell;
    const float fy = (py - static_cast<float>(j) * cell) / cell;
    return (1.0f - fx) * ((1.0f - fy) * vertexHeight(i, j) + fy * vertexHeight(i, j + 1)) +
           fx * ((1.0f - fy) * vertexHeight(i + 1, j) + fy * vertexHeight(i + 1, j + 1));
}

std::vector<std::uint8_t> computeShadowMask(const Terrain& terrain, const Vector3& sunPosition) {
    const int n = static_cast<int>(terrain.gridSize);
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(n) * n, 255);

    const Vector3 light = -sunPosition;
    const float len = std::sqrt(light.x * light.x + light.y * light.y);
    if (len == 0.0f) return mask;  // sun in the zenith: nothing casts a shadow
    const float dx = light.x / len, dy = light.y / len, slope = light.z / len;
    const float toStep = 1.0f / std::max(std::fabs(dx), std::fabs(dy));
    const float sx = dx * toStep, sy = dy * toStep;  // larger component of magnitude 1

    // The sweep starts on the edges facing the light and carries the lowest
    // height a ray from the sun can have reached each cell at. A light along
    // one axis has only one such edge.
    std::vector<float> carried(mask.size(), -10000.0f);
    const int rowEdge = sx > 0.0f ? 0 : n - 1;
    const int columnEdge = sy > 0.0f ? 0 : n - 1;
    if (sx != 0.0f)
        for (int j = 0; j < n; ++j) carried[rowEdge * n + j] = terrain.vertexHeight(rowEdge, j);
    if (sy != 0.0f)
        for (int i = 0; i < n; ++i) carried[i * n + columnEdge] = terrain.vertexHeight(i, columnEdge);

    const float cell = terrain.worldSize / static_cast<float>(n - 1);
    for (int ii = 0; ii < n; ++ii) {
        const int i = sx < 0.0f ? n - 1 - ii : ii;
        if (sx != 0.0f && i == rowEdge) continue;
        const int iu = static_cast<int>(static_cast<float>(i) - sx);
        for (int jj = 0; jj < n; ++jj) {
            const int j = sy < 0.0f ? n - 1 - jj : jj;
            if (sy != 0.0f && j == columnEdge) continue;
            const int ju = static_cast<int>(static_cast<float>(j) - sy);
            const float di = static_cast<float>(iu - i), dj = static_cast<float>(ju - j);
            const float drop = std::sqrt(di * di + dj * dj) * cell * slope;
            const float ray = carried[iu * n + ju] + drop;
            const float height = terrain.vertexHeight(i, j);
            if (height < ray) mask[i * n + j] = 0;
            carried[i * n + j] = std::max(height, ray);
        }
    }
    return mask;
}

Vector3 sunPositionForAngle(float angle) {
    const float distance = 1415097.0f;
    const float horizontal = std::sin(angle) / std::sqrt(2.0f);
    return {distance * horizontal, distance * horizontal, distance * std::cos(angle)};
}

namespace {

// The triangles of a block at a coarser detail, appended to `out` as the
// indices `at` (r, j) gives, and the largest height by which they miss a grid
// vertex they leave out. Each coarse cell spans `step` x `step` cells.
// Inside the block it is split along the same diagonal as the full cells,
// (r, j) to (r + step, j + step); on the block's edges it keeps every vertex
// of each edge side and is fanned from a corner that touches none of those
// sides.
template <typename At>
float coarseBlock(const std::vector<TerrainVertex>& vertices, std::uint32_t n, std::uint32_t step, std::uint32_t r0,
                  std::uint32_t r1, std::uint32_t j0, std::uint32_t j1, At at, std::vector<std::uint32_t>& out) {
    struct GridPoint {
        std::uint32_t r, j;
    };
    auto height = [&](const GridPoint& g) { return vertices[g.r * n + g.j].position.z; };
    float error = 0.0f;
    std::vector<GridPoint> outline;
    std::vector<std::array<GridPoint, 3>> fan;
    for (std::uint32_t r = r0; r < r1; r += step) {
        for (std::uint32_t j = j0; j < j1; j += step) {
            // The cell's outline, turning as the full cells' triangles do:
            // corners A, B, C, D, each followed by the vertices along its
            // side to the next corner when that side is on the block's edge.
            const bool edge[4] = {r == r0, j + step == j1, r + step == r1, j == j0};  // sides AB, BC, CD, DA
            const GridPoint corner[4] = {{r, j}, {r, j + step}, {r + step, j + step}, {r + step, j}};
            const int dr[4] = {0, 1, 0, -1}, dj[4] = {1, 0, -1, 0};
            // Fan from A or C when they can (the full cells' diagonal), else B or D.
            int start = 0;
            for (int c : {0, 2, 1, 3}) {
                if (!edge[c] && !edge[(c + 3) % 4]) {
                    start = c;
                    break;
                }
            }
            outline.clear();
            for (int k = 0; k < 4; ++k) {
                const int c = (start + k) % 4;
                outline.push_back(corner[c]);
                if (!edge[c]) continue;
                for (std::uint32_t m = 1; m < step; ++m)
                    outline.push_back(
                        {static_cast<std::uint32_t>(static_cast<int>(corner[c].r) + dr[c] * static_cast<int>(m)),
                         static_cast<std::uint32_t>(static_cast<int>(corner[c].j) + dj[c] * static_cast<int>(m))});
            }
            fan.clear();
            for (std::size_t k = 1; k + 1 < outline.size(); ++k)
                fan.push_back({outline[0], outline[k], outline[k + 1]});
            for (const auto& t : fan)
                out.insert(out.end(), {at(t[0].r, t[0].j), at(t[1].r, t[1].j), at(t[2].r, t[2].j)});

            // How far the fan's surface lies from each of the cell's grid
            // vertices: above the triangle that holds it, in grid steps.
            for (std::uint32_t pr = r; pr <= r + step; ++pr) {
                for (std::uint32_t pj = j; pj <= j + step; ++pj) {
                    for (const auto& t : fan) {
                        const float ar = static_cast<float>(t[0].r), aj = static_cast<float>(t[0].j);
                        const float ur = static_cast<float>(t[1].r) - ar, uj = static_cast<float>(t[1].j) - aj;
                        const float vr = static_cast<float>(t[2].r) - ar, vj = static_cast<float>(t[2].j) - aj;
                        const float qr = static_cast<float>(pr) - ar, qj = static_cast<float>(pj) - aj;
                        const float det = ur * vj - uj * vr;
                        const float s = (qr * vj - qj * vr) / det, q = (ur * qj - uj * qr) / det;
                        if (s < -1e-4f || q < -1e-4f || s + q > 1.0001f) continue;
                        const float surface =
                            height(t[0]) + s * (height(t[1]) - height(t[0])) + q * (height(t[2]) - height(t[0]));
                        error = std::max(error, std::fabs(vertices[pr * n + pj].position.z - surface));
                        break;
                    }
                }
            }
        }
    }
    return error;
}

}  // namespace

std::vector<TerrainBlock> terrainBlocks(const std::vector<TerrainVertex>& vertices, std::uint32_t n,
                                        std::uint32_t cells, std::vector<std::uint32_t>& blockIndices,
                                        std::vector<TerrainVertex>* blockVertices,
                                        std::vector<std::uint32_t>* coarseIndices) {
    std::vector<TerrainBlock> blocks;
    blockIndices.clear();
    if (blockVertices) blockVertices->clear();
    if (coarseIndices) coarseIndices->clear();
    if (n < 2 || cells == 0 || vertices.size() < static_cast<std::size_t>(n) * n) return blocks;
    blockIndices.reserve(6 * static_cast<std::size_t>(n - 1) * (n - 1));
    for (std::uint32_t r0 = 0; r0 + 1 < n; r0 += cells) {
        for (std::uint32_t j0 = 0; j0 + 1 < n; j0 += cells) {
            const std::uint32_t r1 = std::min(r0 + cells, n - 1), j1 = std::min(j0 + cells, n - 1);
            TerrainBlock block;
            block.firstIndex = static_cast<std::uint32_t>(blockIndices.size());
            const std::uint32_t width = j1 - j0 + 1;
            if (blockVertices) {
                block.firstVertex = static_cast<std::uint32_t>(blockVertices->size());
                block.vertexCount = (r1 - r0 + 1) * width;
                for (std::uint32_t r = r0; r <= r1; ++r)
                    blockVertices->insert(blockVertices->end(), vertices.begin() + r * n + j0,
                                          vertices.begin() + r * n + j1 + 1);
            }
            // The index of grid vertex (r, j) as this block's triangles reach it.
            auto at = [&](std::uint32_t r, std::uint32_t j) {
                return blockVertices ? block.firstVertex + (r - r0) * width + (j - j0) : r * n + j;
            };
            Vector3 low = vertices[r0 * n + j0].position, high = low;
            for (std::uint32_t r = r0; r <= r1; ++r) {
                for (std::uint32_t j = j0; j <= j1; ++j) {
                    const Vector3& p = vertices[r * n + j].position;
                    low = {std::min(low.x, p.x), std::min(low.y, p.y), std::min(low.z, p.z)};
                    high = {std::max(high.x, p.x), std::max(high.y, p.y), std::max(high.z, p.z)};
                    if (r == r1 || j == j1) continue;
                    const std::uint32_t a = at(r, j), b = at(r, j + 1), c = at(r + 1, j + 1), d = at(r + 1, j);
                    blockIndices.insert(blockIndices.end(), {a, b, c, c, d, a});
                }
            }
            block.indexCount = static_cast<std::uint32_t>(blockIndices.size()) - block.firstIndex;
            for (int level = 0; coarseIndices && level < kTerrainCoarseLevels; ++level) {
                // Four coarse cells a side at least: from two, every coarse
                // cell has a corner away from the block's edges to fan from,
                // but the kept edges leave little to spare below four.
                const std::uint32_t step = 2u << level;
                if ((r1 - r0) % step != 0 || (j1 - j0) % step != 0 || r1 - r0 < 4 * step || j1 - j0 < 4 * step) break;
                TerrainBlock::Coarse& coarse = block.coarse[level];
                coarse.firstIndex = static_cast<std::uint32_t>(coarseIndices->size());
                coarse.error = coarseBlock(vertices, n, step, r0, r1, j0, j1, at, *coarseIndices);
                coarse.indexCount = static_cast<std::uint32_t>(coarseIndices->size()) - coarse.firstIndex;
            }
            block.low = low;
            block.high = high;
            block.centre = (low + high) * 0.5f;
            block.radius = (high - low).length() * 0.5f;
            blocks.push_back(block);
        }
    }
    return blocks;
}
