#include "render/latticeTower.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <tuple>

namespace {

struct Vertices {
    explicit Vertices(int n) : floats(static_cast<std::size_t>(n) * 16, 0.0f), count(n) {}
    VertexWriter writer() { return {floats.data(), 16}; }
    std::vector<float> floats;
    int count;
};

const TowerShape mainLeg{200, 15, 2.5f, 15, 0.4f, 0.4f, 0.4f, 0.1f, 0, 0};

// Whether the quads of `count` vertices (two triangles each, as quadIndices
// makes them) close solids wound counter-clockwise seen from outside: every
// edge is met once in each direction (corners the same to a thousandth,
// what the sines of a ring's angles leave), and the enclosed volume is
// positive.
::testing::AssertionResult closedAndOutward(const VertexWriter& out, int count) {
    std::map<std::tuple<long, long, long, long, long, long>, int> edges;
    const auto at = [](float c) { return std::lround(c * 1000.0f); };
    double volume = 0.0;
    for (int q = 0; q + 3 < count; q += 4) {
        const int triangles[2][3] = {{q, q + 1, q + 2}, {q + 2, q + 3, q}};
        for (const auto& t : triangles) {
            const Vector3 p[3] = {out.position(t[0]), out.position(t[1]), out.position(t[2])};
            volume += dot(p[0], cross(p[1], p[2])) / 6.0;
            for (int e = 0; e < 3; ++e) {
                const Vector3 &a = p[e], &b = p[(e + 1) % 3];
                ++edges[{at(a.x), at(a.y), at(a.z), at(b.x), at(b.y), at(b.z)}];
                --edges[{at(b.x), at(b.y), at(b.z), at(a.x), at(a.y), at(a.z)}];
            }
        }
    }
    for (const auto& [edge, balance] : edges) {
        if (balance != 0) {
            return ::testing::AssertionFailure()
                   << "edge from (" << std::get<0>(edge) << ", " << std::get<1>(edge) << ", " << std::get<2>(edge)
                   << ") / 1000 met " << balance << " more times one way";
        }
    }
    if (!(volume > 0.0)) return ::testing::AssertionFailure() << "volume " << volume;
    return ::testing::AssertionSuccess();
}

}  // namespace

TEST(LatticeTower, VertexCountsFollowTheLevels) {
    for (int levels : {2, 10, 15}) {
        EXPECT_EQ(towerVertexCount(levels), 64 * levels + 4 * (16 * levels + 8) + 192 * (levels - 1));
        TowerShape shape = mainLeg;
        shape.levels = levels;
        Vertices v(towerVertexCount(levels) + 1);
        const float sentinel = 12345.0f;
        v.floats[static_cast<std::size_t>(towerVertexCount(levels)) * 16] = sentinel;
        buildTowerVertices(shape, v.writer());
        EXPECT_EQ(v.floats[static_cast<std::size_t>(towerVertexCount(levels)) * 16], sentinel) << "wrote past the end";
        EXPECT_NE(v.writer().position(towerVertexCount(levels) - 1), Vector3()) << "left the last strut empty";
    }
    EXPECT_EQ(towerVertexCount(15), 4640);
    EXPECT_EQ(quadIndices(8), (std::vector<std::uint32_t>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4}));
}

TEST(LatticeTower, FrameIndicesReachEverythingButTheStruts) {
    // Two towers that differ in their struts alone: the vertices the frame
    // indices reach are the same, and every one they leave out differs.
    for (int levels : {2, 10, 15}) {
        TowerShape thin = mainLeg, thick = mainLeg;
        thin.levels = thick.levels = levels;
        thick.strutRadius = 2.0f;
        Vertices a(towerVertexCount(levels)), b(towerVertexCount(levels));
        buildTowerVertices(thin, a.writer());
        buildTowerVertices(thick, b.writer());
        const std::vector<std::uint32_t> indices = quadIndices(towerVertexCount(levels));
        const int frameIndices = towerFrameIndexCount(levels);
        ASSERT_LT(frameIndices, static_cast<int>(indices.size()));
        for (int k = 0; k < static_cast<int>(indices.size()); ++k) {
            const int v = static_cast<int>(indices[static_cast<std::size_t>(k)]);
            const bool same = a.writer().position(v) == b.writer().position(v);
            EXPECT_EQ(same, k < frameIndices) << "levels " << levels << " index " << k;
        }
    }
}

TEST(LatticeTower, UnitBoxSpansTheCube) {
    Vertices v(24);
    ASSERT_EQ(emitBox(v.writer(), 2, 2, 2, 1), 24);
    int corners[2][2][2] = {};
    for (int k = 0; k < 24; ++k) {
        const Vector3 p = v.writer().position(k);
        for (float c : {p.x, p.y, p.z}) ASSERT_EQ(std::fabs(c), 1.0f) << k;
        ++corners[p.x > 0][p.y > 0][p.z > 0];
        // Every vertex lies on the face its normal points out of.
        const Vector3 n = v.writer().normal(k);
        EXPECT_EQ(dot(n, p), 1.0f) << k;
    }
    for (auto& plane : corners)
        for (auto& row : plane)
            for (int count : row) EXPECT_EQ(count, 3);  // three faces meet at each corner

    // Slices stack down from the top cap; x and y scale by half of a and b.
    Vertices tall(16 * 3 + 8);
    ASSERT_EQ(emitBox(tall.writer(), 4, 6, 9, 3), 56);
    EXPECT_EQ(tall.writer().position(0), Vector3(-2, -3, 4.5f));
    EXPECT_EQ(tall.writer().position(5).z, 1.5f);            // first slice, lower edge
    EXPECT_EQ(tall.writer().normal(36), Vector3(0, 0, -1));  // bottom cap before the last slice
}

TEST(LatticeTower, RingWithFourSegmentsIsASquareFrame) {
    Vertices v(64);
    ASSERT_EQ(emitRing(v.writer(), 3, 4, 0.5f, 4), 64);
    // The wall at radius 3, turned to face the axis: corner on the x axis third.
    EXPECT_NEAR(v.writer().position(2).x, 3.0f, 1e-6f);
    EXPECT_NEAR(v.writer().position(1).y, 3.0f, 1e-6f);
    EXPECT_EQ(v.writer().position(0).z, 0.5f);
    EXPECT_EQ(v.writer().normal(8), Vector3(0, 0, -1));
    EXPECT_EQ(v.writer().normal(12), Vector3(0, 0, 1));
}

TEST(LatticeTower, StrutIsAPrismAroundItsAxis) {
    Vertices v(24);
    const Vector3 start{0, 0, 0}, end{10, 0, 5};
    ASSERT_EQ(emitStrut(v.writer(), start, end, {0.5f, 0.5f, 10}, 0.1f), 24);
    const Vector3 axis = (end - start).normalized();
    for (int k = 0; k < 16; ++k) {
        const Vector3 p = v.writer().position(k);
        const Vector3 fromAxis = p - dot(p, axis) * axis;
        EXPECT_NEAR(fromAxis.length(), 0.1f, 1e-5f) << k;
        EXPECT_NEAR(dot(v.writer().normal(k), axis), 0.0f, 1e-5f) << k;
    }
    EXPECT_NEAR(dot(v.writer().normal(16), axis), -1.0f, 1e-6f);
    EXPECT_NEAR(dot(v.writer().normal(20), axis), 1.0f, 1e-6f);

    // A vertical reference takes the other orientation rule and still works.
    Vertices w(24);
    emitStrut(w.writer(), {0, 0, 0}, {0, 6, 8}, {0, 0, 1}, 0.2f);
    for (int k = 0; k < 24; ++k) ASSERT_TRUE(std::isfinite(w.writer().position(k).x)) << k;
}

TEST(LatticeTower, UnshearedTowerIsMirrorSymmetric) {
    Vertices v(towerVertexCount(mainLeg.levels));
    buildTowerVertices(mainLeg, v.writer());
    // Index the positions on a coarse grid; a mirrored vertex must have a
    // partner within the strut radius (the strut prisms are oriented by their
    // own leg, so they mirror only up to their cross-section).
    const float cell = 0.5f;
    std::multimap<std::tuple<int, int, int>, Vector3> grid;
    auto key = [&](const Vector3& p) {
        return std::make_tuple(int(std::floor(p.x / cell)), int(std::floor(p.y / cell)), int(std::floor(p.z / cell)));
    };
    float minZ = 1e9f, maxZ = -1e9f, maxX = 0.0f;
    for (int k = 0; k < v.count; ++k) {
        const Vector3 p = v.writer().position(k);
        grid.emplace(key(p), p);
        minZ = std::min(minZ, p.z);
        maxZ = std::max(maxZ, p.z);
        maxX = std::max(maxX, std::fabs(p.x));
    }
    auto hasPartner = [&](const Vector3& q) {
        const auto [x, y, z] = key(q);
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dz = -1; dz <= 1; ++dz) {
                    auto range = grid.equal_range({x + dx, y + dy, z + dz});
                    for (auto it = range.first; it != range.second; ++it)
                        if ((it->second - q).length() < 0.2f) return true;
                }
        return false;
    };
    for (int k = 0; k < v.count; ++k) {
        const Vector3 p = v.writer().position(k);
        ASSERT_TRUE(hasPartner({-p.x, p.y, p.z})) << "x mirror of vertex " << k;
        ASSERT_TRUE(hasPartner({p.x, -p.y, p.z})) << "y mirror of vertex " << k;
    }
    // Stands on z = 0 up to the top frame; as wide as the bottom frame's corners.
    EXPECT_NEAR(minZ, 0.0f, 0.6f);
    EXPECT_NEAR(maxZ, 200.4f, 0.6f);
    EXPECT_NEAR(maxX, 15.4f / std::sqrt(2.0f), 0.5f);
}

TEST(LatticeTower, ShearLeansTheTopSideways) {
    TowerShape sheared{35, 3.5f, 1.5f, 10, 0.3f, 0.3f, 0.3f, 0.1f, 1, 0};
    TowerShape straight = sheared;
    straight.shearX = 0;
    Vertices a(towerVertexCount(10)), b(towerVertexCount(10));
    buildTowerVertices(sheared, a.writer());
    buildTowerVertices(straight, b.writer());
    const float q0 = (3.5f + 0.15f) / std::sqrt(2.0f), q1 = (1.5f + 0.15f) / std::sqrt(2.0f);
    for (int k = 0; k < a.count; k += 97) {
        const Vector3 p = b.writer().position(k);
        const Vector3 d = a.writer().position(k) - p;
        EXPECT_NEAR(d.x, 0.5f * (q0 - q1) * p.z / 35.0f, 1e-4f) << k;
        EXPECT_EQ(d.y, 0.0f);
        EXPECT_EQ(d.z, 0.0f);
    }
}

TEST(LatticeTower, EverySolidIsClosedAndWoundCounterClockwiseOutside) {
    // Culling back faces relies on it.
    Vertices box(16 * 3 + 8), ring(64), strut(24), tower(towerVertexCount(4));
    EXPECT_TRUE(closedAndOutward(box.writer(), emitBox(box.writer(), 4, 6, 9, 3)));
    EXPECT_TRUE(closedAndOutward(ring.writer(), emitRing(ring.writer(), 3, 4, 0.5f, 4)));
    EXPECT_TRUE(closedAndOutward(ring.writer(), emitRing(ring.writer(), 4, 3, 0.5f, 4)));
    EXPECT_TRUE(
        closedAndOutward(strut.writer(), emitStrut(strut.writer(), {0, 0, 0}, {10, 0, 5}, {0.5f, 0.5f, 10}, 0.1f)));
    EXPECT_TRUE(closedAndOutward(strut.writer(), emitStrut(strut.writer(), {0, 0, 0}, {0, 6, 8}, {0, 0, 1}, 0.2f)));
    TowerShape shape = mainLeg;
    shape.levels = 4;
    shape.shearX = 0.5f;
    buildTowerVertices(shape, tower.writer());
    EXPECT_TRUE(closedAndOutward(tower.writer(), towerVertexCount(4)));
}
