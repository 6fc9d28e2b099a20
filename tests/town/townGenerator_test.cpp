#include "town/townGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "math/random.h"

namespace {

RoadSegment segment(Vector3 start, Vector3 vector, float width = 0.0f) {
    return RoadSegment{start, vector, cross(Vector3(0, 0, 1), vector).normalized(), width};
}

ScalarGrid uniformGrid(float value) {
    ScalarGrid grid(10000.0f, 10000.0f, 64, 64);
    for (float& v : grid.data) v = value;
    return grid;
}

TEST(ScalarGrid, SamplesTheCellAndZeroOutside) {
    ScalarGrid grid(10000.0f, 10000.0f, 64, 64);
    for (int i = 0; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) grid.at(i, j) = static_cast<float>(1 + i * 64 + j);
    }
    struct Case {
        float x, y, expected;
    } cases[] = {
        {-5000.0f, -5000.0f, 1.0f},          // first cell
        {0.0f, 0.0f, 1.0f + 32 * 64 + 32},   // the centre falls in cell (32, 32)
        {4999.0f, 4999.0f, 64.0f * 64.0f},   // last cell
        {-0.5f - 5000.0f, 0.0f, 1.0f + 32},  // within the first unit: truncated into column 0
        {-5002.0f, 0.0f, 0.0f},              // outside on every side
        {5000.0f, 0.0f, 0.0f},
        {0.0f, 5000.0f, 0.0f},
        {0.0f, -5002.0f, 0.0f},
        {1e30f, 0.0f, 0.0f},
        {std::nanf(""), 0.0f, 0.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(grid.sample(c.x, c.y), c.expected) << c.x << ", " << c.y;
}

TEST(IntersectSegments, EndPointTouchesAreNoHitAndCrossingsAreCut) {
    // One stored segment from (0, 0) to (100, 0).
    const SegmentList list = {segment(Vector3(0, 0, 0), Vector3(100, 0, 0))};
    struct Case {
        Vector3 start, vector;
        bool hit;
        float fraction;
    } cases[] = {
        {{50, -10, 0}, {0, 40, 0}, true, 0.25f},   // crosses at a quarter of its length
        {{20, 30, 0}, {0, -60, 0}, true, 0.5f},    // from the other side, half way
        {{0, 0, 0}, {0, 50, 0}, false, 1.0f},      // starts at the stored start point
        {{100, 0, 0}, {0, 50, 0}, false, 1.0f},    // starts at the stored end point
        {{50, -50, 0}, {0, 50, 0}, false, 1.0f},   // ends on the stored segment
        {{50, 10, 0}, {0, 40, 0}, false, 1.0f},    // misses
        {{-10, 5, 0}, {120, 0, 0}, false, 1.0f},   // parallel
        {{150, -10, 0}, {0, 20, 0}, false, 1.0f},  // crosses the line beyond the segment's end
    };
    for (const Case& c : cases) {
        float fraction = 0.5f;
        EXPECT_EQ(intersectSegments(list, c.vector, c.start, fraction, false), c.hit) << c.start.x;
        EXPECT_NEAR(fraction, c.fraction, 1e-6f) << c.start.x;
    }
}

TEST(IntersectSegments, TheNearestOfSeveralCrossingsWins) {
    const SegmentList list = {segment(Vector3(0, 60, 0), Vector3(100, 0, 0)),
                              segment(Vector3(0, 20, 0), Vector3(100, 0, 0))};
    float fraction = 1.0f;
    EXPECT_TRUE(intersectSegments(list, Vector3(0, 100, 0), Vector3(50, 0, 0), fraction, false));
    EXPECT_NEAR(fraction, 0.2f, 1e-6f);
}

TEST(IntersectSegments, FindsLongSegmentsStartingFarAwayAmongMany) {
    SegmentList list;
    // A grid of short segments so that only nearby cells are looked at...
    for (int i = -40; i <= 40; ++i) {
        for (int j = -40; j <= 40; ++j)
            list.push_back(segment(Vector3(300.0f * i + 7, 300.0f * j + 200, 0), Vector3(20, 0, 0)));
    }
    // ...and one long road starting 3000 away that passes the query.
    list.push_back(segment(Vector3(-3000, 50, 0), Vector3(6000, 0, 0), 50.0f));
    // One far out of any town.
    list.push_back(segment(Vector3(1e12f, 0, 0), Vector3(1, 0, 0)));
    float fraction = 1.0f;
    EXPECT_TRUE(intersectSegments(list, Vector3(0, 100, 0), Vector3(0, 0, 0), fraction, false));
    EXPECT_NEAR(fraction, 0.5f, 1e-6f);
    EXPECT_TRUE(intersectSegments(list, Vector3(0, 200, 0), Vector3(3010, 100, 0), fraction, false));
    EXPECT_NEAR(fraction, 0.5f, 1e-6f);  // a short one of the grid, at (3007..3027, 200)
    EXPECT_FALSE(intersectSegments(list, Vector3(0, 40, 0), Vector3(150, 60, 0), fraction, false));
}

TEST(IntersectSegments, WithWidthTheStripEdgesCutAndAnEndInsideIsAHit) {
    // A road of width 20 along the x axis.
    const SegmentList list = {segment(Vector3(0, 0, 0), Vector3(100, 0, 0), 20.0f)};
    float fraction = 1.0f;
    // Crossing it: cut at the near edge (y = -10) with the width, at the centre without.
    EXPECT_TRUE(intersectSegments(list, Vector3(0, 40, 0), Vector3(50, -20, 0), fraction, true));
    EXPECT_NEAR(fraction, 0.25f, 1e-6f);
    EXPECT_TRUE(intersectSegments(list, Vector3(0, 40, 0), Vector3(50, -20, 0), fraction, false));
    EXPECT_NEAR(fraction, 0.5f, 1e-6f);
    // Ending within half the width, without reaching the centre line.
    EXPECT_TRUE(intersectSegments(list, Vector3(0, 15, 0), Vector3(50, -20, 0), fraction, true));
    EXPECT_NEAR(fraction, 10.0f / 15.0f, 1e-6f);
    EXPECT_FALSE(intersectSegments(list, Vector3(0, 15, 0), Vector3(50, -20, 0), fraction, false));
    // Lying inside the strip from its start: a hit at 0.
    EXPECT_TRUE(intersectSegments(list, Vector3(10, 0, 0), Vector3(40, -5, 0), fraction, true));
    EXPECT_EQ(fraction, 0.0f);
    // Passing beside the strip.
    EXPECT_FALSE(intersectSegments(list, Vector3(0, 40, 0), Vector3(50, 11, 0), fraction, true));
}

struct RoadFixture : testing::Test {
    TownGenerator generator;
    TownParameters parameters;
    RoadNode root;

    void SetUp() override {
        randomSeed(7);
        parameters.lengthMean = 100.0f;
        parameters.lengthDeviation = 0.0f;
        parameters.turnMean = 0.0f;
        parameters.turnDeviation = 0.0f;
        parameters.density = &generator.density;
    }
    const RoadNode* last() const {
        const RoadNode* n = &root;
        while (n->next) n = n->next.get();
        return n;
    }
};

TEST_F(RoadFixture, ARoadEndsWhereTheDensityFallsBelowTheThreshold) {
    generator.density = uniformGrid(1.0f);
    // Columns from x = 1250 on are thin (0.05); 0.1 itself still carries roads.
    for (int i = 40; i < 64; ++i) {
        for (int j = 0; j < 64; ++j) generator.density.at(i, j) = i == 40 ? 0.1f : 0.05f;
    }
    generator.growRoad(&root, parameters, Vector3(1, 0, 0), Vector3(0, 0, 0), 50.0f);
    // Column 40 (x from 1250) holds exactly 0.1; the first end in a thin
    // column is x = 1500.
    EXPECT_EQ(countRoadNodes(&root), 15);
    const RoadNode* end = last();
    EXPECT_FLOAT_EQ(end->start.x + end->vector.x, 1500.0f);
    EXPECT_EQ(generator.segments.size(), 15u);
    for (const RoadNode* n = &root; n; n = n->next.get()) {
        EXPECT_EQ(n->width, 50.0f);
        EXPECT_EQ(n->side, Vector3(0, 1, 0));
    }
}

TEST_F(RoadFixture, ARoadLeavingTheMapEndsAtItsEdge) {
    generator.density = uniformGrid(1.0f);
    generator.growRoad(&root, parameters, Vector3(1, 0, 0), Vector3(0, 0, 0), 50.0f);
    const RoadNode* end = last();
    EXPECT_FLOAT_EQ(end->start.x + end->vector.x, 5000.0f);
    EXPECT_EQ(countRoadNodes(&root), 50);
}

TEST_F(RoadFixture, ARoadCrossingAnotherIsCutThereAndEnds) {
    generator.density = uniformGrid(1.0f);
    generator.segments.push_back(segment(Vector3(250, -500, 0), Vector3(0, 1000, 0), 50.0f));
    generator.growRoad(&root, parameters, Vector3(1, 0, 0), Vector3(0, 0, 0), 50.0f);
    EXPECT_EQ(countRoadNodes(&root), 3);
    EXPECT_FLOAT_EQ(last()->vector.x, 50.0f);
}

TEST_F(RoadFixture, GrowthIsBoundedWhereTheMapNeverThinsOut) {
    generator.density = uniformGrid(1.0f);
    parameters.lengthMean = 0.0f;  // a road that never moves on
    generator.growRoad(&root, parameters, Vector3(1, 0, 0), Vector3(0, 0, 0), 50.0f);
    EXPECT_EQ(countRoadNodes(&root), TownGenerator::maxRoadNodes);
}

TEST_F(RoadFixture, BranchesLeaveAtRightAnglesNarrowerAndOnlyAtTheirDepth) {
    generator.density = uniformGrid(1.0f);
    generator.growRoad(&root, parameters, Vector3(1, 0, 0), Vector3(0, 0, 0), 50.0f);
    parameters.branchProbability = 1.0f;
    parameters.lengthMean = 30.0f;
    generator.branchRoads(&root, parameters, 0, 0);
    int branched = 0;
    for (const RoadNode* n = &root; n; n = n->next.get()) {
        if (!n->next) {
            EXPECT_TRUE(n->branches.empty());  // the last node never branches
            continue;
        }
        ASSERT_EQ(n->branches.size(), 1u);
        ++branched;
        const RoadNode& b = *n->branches[0];
        EXPECT_EQ(b.start, n->start);
        EXPECT_NEAR(std::fabs(b.vector.y), 30.0f, 0.1f);
        EXPECT_NEAR(b.width, 35.0f, 1e-4f);
        EXPECT_EQ(b.parent, n->next.get());
    }
    EXPECT_EQ(branched, 49);
    // A target depth that no node has adds nothing and draws nothing.
    const int before = countRoadNodes(&root);
    randomSeed(3);
    generator.branchRoads(&root, parameters, 0, 5);
    EXPECT_EQ(countRoadNodes(&root), before);
    randomSeed(3);
    const int expectedNext = randomNext();
    randomSeed(3);
    generator.branchRoads(&root, parameters, 0, 5);
    EXPECT_EQ(randomNext(), expectedNext);
}

TEST(RoadProximity, FollowsTheMainRoadOnlyAndPeaksAtOne) {
    RoadNode root;
    root.start = Vector3(0, 0, 0);  // on the centre of cell (32, 32)
    root.vector = Vector3(156.25f, 0, 0);
    root.width = 50.0f;
    root.next = std::make_unique<RoadNode>();
    root.next->start = Vector3(156.25f + 3.0f, 4.0f, 0);  // 5 from the centre of cell (33, 32)
    root.next->width = 50.0f;
    root.branches.push_back(std::make_unique<RoadNode>());
    root.branches[0]->start = Vector3(0, 156.25f, 0);  // a branch on cell (32, 33): not counted
    root.branches[0]->width = 50.0f;
    ScalarGrid grid(10000.0f, 10000.0f, 64, 64);
    buildRoadProximity(&root, grid);
    EXPECT_FLOAT_EQ(grid.at(32, 32), 1.0f);
    EXPECT_FLOAT_EQ(grid.at(33, 32), std::exp(-5.0f / 100.0f));
    EXPECT_EQ(grid.at(32, 33), 0.0f);

    ScalarGrid empty(10000.0f, 10000.0f, 64, 64);
    RoadNode far;
    far.start = Vector3(80, 80, 0);  // no cell centre within reach
    far.width = 50.0f;
    buildRoadProximity(&far, empty);
    for (float v : empty.data) ASSERT_EQ(v, 0.0f);
}

struct LotFixture : testing::Test {
    TownGenerator generator;
    RoadNode road;
    ScalarGrid density = uniformGrid(1.0f);
    ScalarGrid proximity = uniformGrid(0.0f);
    LotParameters lot{1200.0f, 600.0f, 100.0f, 40.0f, 0.8f};

    void SetUp() override {
        randomSeed(11);
        road.start = Vector3(0, 0, 0);
        road.vector = Vector3(200, 0, 0);
        road.side = Vector3(0, 1, 0);
        road.width = 50.0f;
        generator.segments.push_back(RoadSegment{road.start, road.vector, road.side, road.width});
    }
};

TEST_F(LotFixture, TwoLotsOneEachSideWithTheMinimumHeightFarFromTheMainRoad) {
    generator.placeBuildings(&road, lot, density, proximity);
    ASSERT_EQ(generator.buildings.size(), 2u);
    EXPECT_EQ(generator.segments.size(), 1u + 8u);
    // First lot on the -side, the second on the +side; both stand clear of
    // the road (half width 25 plus twice the gap of 5).
    EXPECT_LT(generator.buildings[0].centre.y, -35.0f);
    EXPECT_GT(generator.buildings[1].centre.y, 35.0f);
    for (const Building& b : generator.buildings) {
        EXPECT_EQ(b.height, 100.0f);
        EXPECT_EQ(b.heightCopy, 100.0f);
        EXPECT_EQ(b.edgeCount, 4);
        // A square lot of the road's length less two gaps; the corners are
        // compared in edge order, front-left to back-right among them.
        EXPECT_NEAR(b.size, 190.0f * std::sqrt(2.0f), 1e-3f);
        EXPECT_NEAR(b.footprint[0].start.x, 5.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(b.footprint[0].start.y), 35.0f, 1e-4f);
    }
}

TEST_F(LotFixture, HeightFollowsTheRoadProximity) {
    proximity = uniformGrid(1.0f);
    randomSeed(11);
    generator.placeBuildings(&road, lot, density, proximity);
    ASSERT_EQ(generator.buildings.size(), 2u);
    // Replay the draws: a lot draw, six for the style, two for the height.
    randomSeed(11);
    while (random01() > 0.8f) {
    }
    Building probe;
    const float expected = randomGaussian(1200.0f, 600.0f) * std::exp(-1.0f);
    EXPECT_FLOAT_EQ(generator.buildings[0].height, std::max(expected, 100.0f));
    EXPECT_EQ(generator.buildings[0].styleA[0], probe.styleA[0]);
}

TEST_F(LotFixture, ALotOverAnotherRoadIsClippedOrAbandoned) {
    // A road crossing the -side lots 60 units from the first road's start.
    generator.segments.push_back(segment(Vector3(60, -500, 0), Vector3(0, 480, 0), 20.0f));
    generator.placeBuildings(&road, lot, density, proximity);
    ASSERT_EQ(generator.buildings.size(), 2u);
    const Building& clipped = generator.buildings[0];
    // The front edge ends a gap before the crossing road's near edge (x = 50).
    EXPECT_NEAR(clipped.footprint[0].start.x + clipped.footprint[0].vector.x, 45.0f, 1e-3f);
    // An obstacle right at the lot's corner leaves no room: nothing is built there.
    TownGenerator tight;
    tight.segments = {generator.segments[0], segment(Vector3(20, -500, 0), Vector3(0, 480, 0), 20.0f)};
    tight.placeBuildings(&road, lot, density, proximity);
    ASSERT_EQ(tight.buildings.size(), 1u);
    EXPECT_GT(tight.buildings[0].centre.y, 0.0f);
}

TEST_F(LotFixture, NoLotProbabilityBuildsNothingAndEnds) {
    lot.lotProbability = -1.0f;  // no draw ever passes
    generator.placeBuildings(&road, lot, density, proximity);
    EXPECT_TRUE(generator.buildings.empty());
}

TEST(StreetMesh, OneQuadPerSegmentAcrossItsWidth) {
    const SegmentList segments = {segment(Vector3(0, 0, 0), Vector3(100, 0, 0), 50.0f),
                                  segment(Vector3(100, 0, 0), Vector3(0, 60, 0), 20.0f)};
    std::vector<LitTexturedVertex> vertices;
    std::vector<std::uint32_t> indices;
    buildStreetMesh(segments, vertices, indices);
    ASSERT_EQ(vertices.size(), 8u);
    ASSERT_EQ(indices.size(), 12u);
    EXPECT_EQ(vertices[0].position, Vector3(0, -25, 0));
    EXPECT_EQ(vertices[1].position, Vector3(0, 25, 0));
    EXPECT_EQ(vertices[2].position, Vector3(100, 25, 0));
    EXPECT_EQ(vertices[3].position, Vector3(100, -25, 0));
    EXPECT_EQ(vertices[5].position, Vector3(90, 0, 0));
    for (const LitTexturedVertex& v : vertices) EXPECT_EQ(v.normal, Vector3(0, 0, 1));
    const std::uint32_t expected[] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(indices[i], expected[i]);
    EXPECT_EQ(vertices[2].u, 1.0f);
    EXPECT_EQ(vertices[2].v, 1.0f);
}

TEST_F(LotFixture, BuildingMeshesHaveOutwardWallsFloorAndRoof) {
    generator.placeBuildings(&road, lot, density, proximity);
    buildBuildingMeshes(generator.buildings);
    std::vector<MultiSetVertex> merged;
    std::vector<std::uint32_t> mergedIndices;
    mergeBuildingMeshes(generator.buildings, merged, mergedIndices);
    ASSERT_EQ(merged.size(), 48u);
    ASSERT_EQ(mergedIndices.size(), 72u);
    EXPECT_EQ(mergedIndices[36], 24u);
    EXPECT_EQ(*std::max_element(mergedIndices.begin() + 36, mergedIndices.end()), 24u + 23u);
    for (std::size_t n = 0; n < generator.buildings.size(); ++n) {
        const Building& b = generator.buildings[n];
        ASSERT_EQ(b.vertices.size(), 24u);
        ASSERT_EQ(b.indices.size(), 36u);
        for (int wall = 0; wall < 4; ++wall) {
            const Vector3 mid = (b.vertices[4 * wall].position + b.vertices[4 * wall + 2].position) * 0.5f;
            const Vector3 out = mid - b.centre;
            EXPECT_GT(dot(b.vertices[4 * wall].normal, Vector3(out.x, out.y, 0)), 0.0f) << wall;
            EXPECT_EQ(b.vertices[4 * wall + 2].position.z, b.height);
        }
        for (int i = 16; i < 20; ++i) EXPECT_EQ(b.vertices[i].normal, Vector3(0, 0, -1));
        for (int i = 20; i < 24; ++i) {
            EXPECT_EQ(b.vertices[i].normal, Vector3(0, 0, 1));
            EXPECT_EQ(b.vertices[i].position.z, b.height);
        }
        // Every triangle winds counter-clockwise seen from outside the box.
        const Vector3 middle = b.centre + Vector3(0, 0, 0.5f * b.height);
        for (std::size_t t = 0; t < b.indices.size(); t += 3) {
            const Vector3& a = b.vertices[b.indices[t]].position;
            const Vector3& c = b.vertices[b.indices[t + 1]].position;
            const Vector3& d = b.vertices[b.indices[t + 2]].position;
            EXPECT_GT(dot(cross(c - a, d - a), (a + c + d) * (1.0f / 3.0f) - middle), 0.0f) << "triangle " << t / 3;
        }
        EXPECT_FLOAT_EQ(b.vertices[0].v, -0.02f);
        EXPECT_FLOAT_EQ(b.vertices[2].v, 0.98f);
        const MultiSetVertex& m = merged[24 * n + 5];
        EXPECT_EQ(m.set1[3], b.styleA[3]);
        EXPECT_EQ(m.set3[0], b.colourB[0]);
        EXPECT_EQ(m.set4[3], b.height);
        EXPECT_FLOAT_EQ(m.set4[2], 0.72f);
    }
}

TEST(BuildingStyle, DrawsWithinItsRanges) {
    randomSeed(5);
    for (int i = 0; i < 50; ++i) {
        Building b;
        EXPECT_GE(b.styleA[0], 0.18f);
        EXPECT_LE(b.styleA[0], 0.2f);
        EXPECT_GE(b.styleA[1], 30.0f);
        EXPECT_LT(b.styleA[1], 34.0f);
        EXPECT_GE(b.styleA[3], 2.0f);
        EXPECT_LE(b.styleA[3], 16.0f);
        EXPECT_EQ(b.colourA[0], b.colourA[2]);
        EXPECT_GE(b.colourA[0], 0.1f);
        EXPECT_LE(b.colourA[0], 0.2f);
        EXPECT_GE(b.colourB[0], 0.3f);
        EXPECT_LE(b.colourB[0], 0.72f);
    }
}

TEST(TownLights, FadeRadiusShrinksWithTheFadeValue) {
    struct Case {
        double distance, fade;
        bool burns;
    } cases[] = {
        {0.0, 0.0, true},     {4999.6, 0.0, true}, {4999.7, 0.0, false}, {2799.6, 1.1, true},
        {2799.7, 1.1, false}, {0.0, 2.5, false},   {0.0, 2.49, true},    {1e6, 0.0, false},
    };
    for (const Case& c : cases) EXPECT_EQ(townLightBurns(c.distance, c.fade), c.burns) << c.distance << " " << c.fade;
}

class RecordingSink : public StreetLightSink {
public:
    void light(const Vector3& p) override { lights.push_back(p); }
    std::vector<Vector3> lights;
};

TEST(StreetLights, PairsEverySpacingOnTheFilteredDepthWhileTheyBurn) {
    // A main road of three 150-unit nodes with one 80-unit branch.
    RoadNode root;
    RoadNode* n = &root;
    for (int i = 0; i < 3; ++i) {
        n->start = Vector3(150.0f * i, 0, 0);
        n->vector = Vector3(150, 0, 0);
        n->side = Vector3(0, 1, 0);
        n->width = 50.0f;
        if (i < 2) {
            n->next = std::make_unique<RoadNode>();
            n = n->next.get();
        }
    }
    root.branches.push_back(std::make_unique<RoadNode>());
    RoadNode& branch = *root.branches[0];
    branch.vector = Vector3(0, 80, 0);
    branch.side = Vector3(-1, 0, 0);
    branch.width = 35.0f;

    RecordingSink sink;
    EXPECT_EQ(drawStreetLights(&root, sink, 100.0f, 20.0f, Vector3(0, -37, 0), 0.0f, 0, 0), 12);
    // 150 > 100: a pair; 50 + 150 > 100: a pair; 100 + 150: a pair.
    ASSERT_EQ(sink.lights.size(), 6u);
    EXPECT_EQ(sink.lights[0], Vector3(100, 25, 20));
    EXPECT_EQ(sink.lights[1], Vector3(100, -25, 20));
    EXPECT_EQ(sink.lights[2], Vector3(250, 25, 20));

    sink.lights.clear();
    EXPECT_EQ(drawStreetLights(&root, sink, 100.0f, 20.0f, Vector3(0, -37, 0), 0.0f, 1, 0), 4);
    EXPECT_TRUE(sink.lights.empty());  // 80 of road never reaches the spacing
    EXPECT_EQ(drawStreetLights(&root, sink, 100.0f, 20.0f, Vector3(0, -37, 0), 0.0f, -1, 0), 16);

    sink.lights.clear();
    EXPECT_EQ(drawStreetLights(&root, sink, 100.0f, 20.0f, Vector3(0, -37, 0), 2.5f, 0, 0), 12);
    EXPECT_TRUE(sink.lights.empty());  // all out
}

TEST(DensityMap, PeaksAtOneOnTheCentreAndIsThinAtTheRim) {
    const ScalarGrid map = makeTownDensityMap();
    float largest = 0.0f;
    for (float v : map.data) largest = std::max(largest, v);
    EXPECT_FLOAT_EQ(largest, 1.0f);
    EXPECT_LT(map.at(0, 0), 0.1f);
    EXPECT_GT(map.sample(0.0f, 0.0f), 0.75f);  // the peak at (2000, 0) is the highest
}

TEST(Town, GeneratesTheSameTownTwice) {
    TownLayout first, second;
    generateTown(first);
    randomSeed(99);  // whatever came before, the town reseeds
    generateTown(second);
    ASSERT_EQ(first.generator.segments.size(), second.generator.segments.size());
    ASSERT_EQ(first.generator.buildings.size(), second.generator.buildings.size());
    for (std::size_t i = 0; i < first.generator.segments.size(); ++i) {
        ASSERT_EQ(first.generator.segments[i].start, second.generator.segments[i].start);
        ASSERT_EQ(first.generator.segments[i].vector, second.generator.segments[i].vector);
    }
    for (std::size_t i = 0; i < first.generator.buildings.size(); ++i) {
        ASSERT_EQ(first.generator.buildings[i].centre, second.generator.buildings[i].centre);
        ASSERT_EQ(first.generator.buildings[i].height, second.generator.buildings[i].height);
    }
    EXPECT_EQ(first.streetVertices.size(), 4 * first.streetIndices.size() / 6);
    const int nodes = countRoadNodes(first.roadRoot.get());
    // The street mesh holds the roads only, one quad per node.
    EXPECT_EQ(first.streetIndices.size(), 6u * static_cast<std::size_t>(nodes));
    EXPECT_EQ(first.generator.segments.size(), static_cast<std::size_t>(nodes) + 4 * first.generator.buildings.size());
    // The embedded town.
    EXPECT_EQ(nodes, 3378);
    EXPECT_EQ(first.generator.buildings.size(), 3752u);
}

}  // namespace
