// The forest as it is generated: the branch tube, the level of detail, the
// instances and the plane approximations' geometry. No GL here.

#include "forest/forest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "data/species/embeddedSpecies.h"
#include "forest/planeApproximation.h"
#include "forest/treeGenerator.h"
#include "render/lightning.h"
#include "support/gl_fixture.h"

TEST(ForestMeshes, TubeVertexCounts) {
    struct Case {
        int segments, sides, vertices;
    };
    for (const Case& c : {Case{10, 5, 330}, Case{2, 3, 54}}) {
        TubeMesh tube;
        buildTubeVertices(tube, c.segments, c.sides);
        EXPECT_EQ(c.vertices, tube.vertexCount);
        EXPECT_EQ(static_cast<size_t>(c.vertices) * 8, tube.vertices.size());
    }
    // (10, 5): 15 bottom-cap vertices at z 0 facing down, 15 top-cap at z 1.
    TubeMesh tube;
    buildTubeVertices(tube, 10, 5);
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(0.0f, tube.vertices[static_cast<size_t>(8 * i + 2)]);
        EXPECT_EQ(-1.0f, tube.vertices[static_cast<size_t>(8 * i + 5)]);
        EXPECT_EQ(1.0f, tube.vertices[static_cast<size_t>(8 * (15 + i) + 2)]);
    }
}

TEST(ForestLevel, LevelRuleOfTheMainViewAndTheShadows) {
    struct Case {
        float d2, a;
        int forced;
        float scale;
        int maxLevel, minLevel, level;
    };
    const Case cases[] = {
        {100000.0f, 1000.0f, -1, 200000.0f, 2, 1, 2},   // exactly sqrt(100000) away
        {100001.0f, 1000.0f, -1, 200000.0f, 2, 1, 1},   // just beyond
        {1.0f, 1000.0f, -1, 200000.0f, 2, 1, 2},        // lowered to the most
        {0.0f, 1000.0f, -1, 200000.0f, 2, 1, 2},        // on the tree itself
        {900000.0f, 1000.0f, -1, 200000.0f, 2, 1, 1},   // raised to the least
        {1000001.0f, 1000.0f, -1, 200000.0f, 2, 1, 0},  // beyond the detail distance
        {10.0f, 1000.0f, 5, 200000.0f, 2, 1, 5},        // forced
        {2e6f, 1000.0f, 5, 200000.0f, 2, 1, 0},         // forced, but far
        {50000.0f, 10000.0f, -1, 70000.0f, 1, 1, 1},    // a shadow slice
    };
    for (const Case& c : cases) {
        const ForestDetail detail{c.a, 1e9f, c.scale, c.maxLevel, c.minLevel, false, c.forced};
        EXPECT_EQ(c.level, forestLevel(c.d2, detail)) << c.d2;
    }
    // The callers' records are the two rows of the caller table.
    EXPECT_EQ(2, forestLevel(100000.0f, kForestViewDetail));
    EXPECT_EQ(0, forestLevel(1000.0f * 1000.0f + 1.0f, kForestViewDetail));
    EXPECT_EQ(1, forestLevel(1.0f, kForestShadowDetail));
    EXPECT_EQ(1, forestLevel(9000.0f * 9000.0f, kForestShadowDetail));
    EXPECT_EQ(0, forestLevel(10001.0f * 10001.0f, kForestShadowDetail));
    EXPECT_FALSE(kForestViewDetail.skipInside);
    EXPECT_TRUE(kForestShadowDetail.skipInside);
}

TEST(ForestSelection, CullsFarAndOutsideAndSkipsInsideWhenAsked) {
    Forest forest;
    forest.instanceCount = 4;
    forest.instanceTree.assign(4, 0);
    forest.instanceMatrices.assign(4, identityMatrix4);
    forest.instanceInside.assign(4, 0);
    auto place = [&](int i, float x, float y) {
        forest.instanceMatrices[static_cast<size_t>(i)][12] = x;
        forest.instanceMatrices[static_cast<size_t>(i)][13] = y;
    };
    // Camera at the origin looking along +y.
    place(0, 0.0f, std::sqrt(100000.0f));  // in front, wholly inside
    place(1, 0.0f, -500.0f);               // behind
    place(2, 0.0f, 200000.0f);             // in front, beyond the far distance
    place(3, 1540.0f, 2000.0f);            // on the right edge, past the detail distance
    const Matrix4 view = viewTowards(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
    const Matrix4 projection = perspectiveMatrix(60.0f, 4.0f / 3.0f, 1.0f, 10000000.0f);
    const Frustum frustum(identityMatrix4, view, projection);

    std::vector<ForestDraw> draws;
    selectForestInstances(forest, frustum, Vector3(), kForestViewDetail, draws);
    ASSERT_EQ(2u, draws.size());
    EXPECT_EQ(0u, draws[0].instance);
    EXPECT_EQ(2, draws[0].level);
    EXPECT_EQ(3u, draws[1].instance);
    EXPECT_EQ(0, draws[1].level);
    EXPECT_EQ(1, forest.instanceInside[0]);
    EXPECT_EQ(0, forest.instanceInside[1]);

    // A later slice skips what an earlier one held wholly.
    ForestDetail skipping = kForestViewDetail;
    skipping.skipInside = true;
    selectForestInstances(forest, frustum, Vector3(), skipping, draws);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(3u, draws[0].instance);
}

TEST(ForestSelection, SkipsATreeWhoseDrawnBoxLiesOutsideThoughItsSphereDoesNot) {
    // Camera at the origin looking along +y; every tree's root well inside
    // the view. The tree's box at level 2 leans 300 units to the left of
    // its root (out of the view for a root straight ahead at 400); at level
    // 1 it reaches back to the root.
    Forest forest;
    forest.instanceCount = 3;
    forest.instanceTree = {0, 0, 1};
    forest.instanceMatrices.assign(3, identityMatrix4);
    forest.instanceInside.assign(3, 0);
    forest.treeCount = 2;
    forest.levelBoxes.assign(2, {});
    for (int level = 0; level < 4; ++level) {
        TreeBox& box = forest.levelBoxes[0][static_cast<size_t>(level)];
        box.include(Vector3(-330.0f, -20.0f, 0.0f));
        box.include(Vector3(level == 2 ? -290.0f : 0.0f, 20.0f, 60.0f));
    }
    // Tree 1 has nothing drawn: its box is empty and tests nothing.
    const float places[3][2] = {{0.0f, 300.0f}, {0.0f, 700.0f}, {0.0f, 300.0f}};
    for (int i = 0; i < 3; ++i) {
        forest.instanceMatrices[static_cast<size_t>(i)][12] = places[i][0];
        forest.instanceMatrices[static_cast<size_t>(i)][13] = places[i][1];
    }
    const Matrix4 view = viewTowards(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
    const Matrix4 projection = perspectiveMatrix(60.0f, 4.0f / 3.0f, 1.0f, 10000000.0f);
    const Frustum frustum(identityMatrix4, view, projection);

    std::vector<ForestDraw> draws;
    selectForestInstances(forest, frustum, Vector3(), kForestViewDetail, draws);
    // Instance 0 (level 2, its box off to the left) is left out but still
    // marked inside by its sphere; instance 1 (level 1) and 2 are drawn.
    ASSERT_EQ(2u, draws.size());
    EXPECT_EQ(1u, draws[0].instance);
    EXPECT_EQ(1, draws[0].level);
    EXPECT_EQ(2u, draws[1].instance);
    EXPECT_EQ(2, draws[1].level);
    EXPECT_EQ(1, forest.instanceInside[0]);
}

// ---------------------------------------------------------------------------
// The generated forest: one for the suite.

namespace {

class GrownForest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        forest = std::make_unique<Forest>();
        StdoutCapture out;
        seeded = seedForest(*forest, embeddedSpecies(), embeddedSpeciesSize());
        if (seeded) growForest(*forest, nullptr);
        progress = out.text();
    }
    static void TearDownTestSuite() { forest.reset(); }
    void SetUp() override { ASSERT_TRUE(seeded); }

    static inline std::unique_ptr<Forest> forest;
    static inline bool seeded = false;
    static inline std::string progress;
};

int planesAt(const TreePartNode& tree, int level) {
    int planes = 0;
    forEachPlaneAt(tree, level, 0, [&](const PlaneApproximation&) { ++planes; });
    return planes;
}

}  // namespace

TEST_F(GrownForest, GrowsTheTreeItsPlanesAndTheInstances) {
    EXPECT_EQ("pregenerate\ngenerate\ninit planeapproximation0\ninit planeapproximation1\ninit planeapproximation2\n",
              progress);
    ASSERT_EQ(1200u, forest->instanceCount);
    for (const Matrix4& m : forest->instanceMatrices) {
        EXPECT_GE(m[12], -4198.0f);
        EXPECT_LE(m[12], -198.0f);
        EXPECT_GE(m[13], -2581.0f);
        EXPECT_LE(m[13], -581.0f);
        EXPECT_EQ(0.0f, m[14]);  // no terrain given
    }
    // One leaf level: one leaf picture, its index in the level.
    ASSERT_EQ(1u, forest->leafPictures.size());
    EXPECT_EQ(static_cast<size_t>(kLeafTextureSize * kLeafTextureSize * 4), forest->leafPictures[0].size());
    const SpeciesNode* level = &forest->species[0];
    while (level->firstChild) level = static_cast<const SpeciesNode*>(level->firstChild->child);
    EXPECT_EQ(0, level->payload().textureIndex);
    // Three planes per part at depths 0, 1 and 2: 3, 18 and 108; each with
    // its own picture.
    const TreePartNode& tree = forest->trees[0];
    EXPECT_EQ(3, planesAt(tree, 0));
    EXPECT_EQ(18, planesAt(tree, 1));
    EXPECT_EQ(108, planesAt(tree, 2));
    EXPECT_EQ(129u, forest->planeCount);
    std::vector<bool> seen(forest->planeCount, false);
    for (int l = 0; l < 3; ++l) {
        forEachPlaneAt(tree, l, 0, [&](const PlaneApproximation& p) {
            ASSERT_LT(p.picture, forest->planeCount);
            EXPECT_FALSE(seen[p.picture]);
            seen[p.picture] = true;
            EXPECT_EQ(128, p.size);
        });
    }
}

TEST_F(GrownForest, LevelBoxesHoldWhatEachLevelDraws) {
    const TreePartNode& tree = forest->trees[0];
    ASSERT_EQ(forest->treeCount, forest->levelBoxes.size());
    auto holds = [](const TreeBox& box, const Vector3& p) {
        return p.x >= box.min.x && p.x <= box.max.x && p.y >= box.min.y && p.y <= box.max.y && p.z >= box.min.z &&
               p.z <= box.max.z;
    };
    for (int level = 0; level < 3; ++level) {
        const TreeBox& box = forest->levelBoxes[0][static_cast<size_t>(level)];
        forEachPlaneAt(tree, level, 0, [&](const PlaneApproximation& plane) {
            for (const QuadVertex& v : plane.quad) EXPECT_TRUE(holds(box, v.position)) << level;
        });
    }
    // In full: every branch point, its radius around it, and every leaf
    // cluster's origin; the trunk's points at levels 1 and 2 as well.
    const TreeBox& full = forest->levelBoxes[0][3];
    std::function<void(const TreePartNode&, int)> visit = [&](const TreePartNode& node, int depth) {
        const TreePart& p = node.part;
        for (std::size_t i = 0; i < p.points.size() && (p.kind == 1 ? i < 1 : true); ++i) {
            EXPECT_TRUE(holds(full, p.points[i]));
            if (p.kind == 0 && depth == 0) {
                EXPECT_TRUE(holds(forest->levelBoxes[0][1], p.points[i]));
                EXPECT_TRUE(holds(forest->levelBoxes[0][2], p.points[i]));
            }
        }
        forEachChild(node, [&](const TreePartNode& child) { visit(child, depth + 1); });
    };
    visit(tree, 0);
    // Trees never grown draw nothing.
    EXPECT_TRUE(forest->levelBoxes[1][3].empty());
}

TEST_F(GrownForest, NoPlanesAreMadeTwice) {
    TreePartNode& tree = forest->trees[0];
    const PlaneApproximation* rootPlanes = tree.planes.get();
    std::uint32_t count = forest->planeCount;
    for (int level = 0; level < 3; ++level) makePlaneApproximations(tree, level, 0, count);
    EXPECT_EQ(rootPlanes, tree.planes.get());
    EXPECT_EQ(forest->planeCount, count);
}

TEST_F(GrownForest, BatchVerticesAreTheLevelsQuadsAsTriangles) {
    const TreePartNode& tree = forest->trees[0];
    std::vector<std::uint32_t> pictures;
    const std::vector<PlaneBatchVertex> vertices = planeBatchVertices(tree, 1, pictures);
    ASSERT_EQ(18u, pictures.size());
    ASSERT_EQ(18u * 6u, vertices.size());
    int q = 0;
    forEachPlaneAt(tree, 1, 0, [&](const PlaneApproximation& plane) {
        EXPECT_EQ(plane.picture, pictures[static_cast<size_t>(q)]);
        const int strip[6] = {0, 1, 2, 2, 1, 3};
        for (int k = 0; k < 6; ++k) {
            const PlaneBatchVertex& v = vertices[static_cast<size_t>(6 * q + k)];
            EXPECT_EQ(plane.quad[static_cast<size_t>(strip[k])].position, v.position);
            EXPECT_EQ(plane.quad[static_cast<size_t>(strip[k])].u, v.u);
            EXPECT_EQ(static_cast<float>(q), v.layer);
        }
        ++q;
    });
}

TEST(PlaneApproximation, UpAvoidsTheDirection) {
    PlaneApproximation plane;
    setupPlane(plane, Vector3(), Vector3(1, 0, 0), 10.0f, 100.0f, 128);
    EXPECT_EQ(Vector3(0, 1, 0), plane.up);
    EXPECT_EQ(0.0f, dot(plane.right, plane.direction));
}
