/*
 * Checks the pylon parts built by buildPylonGeometry: vertex and index counts, where each part's
 * bulk lies relative to its translation, which bone each leg vertex is bound to by height, the
 * bounding sphere, and the skeleton's parent links. The parts array is static and filled once in
 * SetUpTestSuite before the fixture's tests run, so the three PylonModel tests read the same
 * meshes. The skeleton test builds its own tree without the fixture.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "render/mesh.h"
#include "render/pylonModel.h"

namespace {

// The mean position stands in for a rough centre of mass, which is compared with each part's
// translation below.
Vector3 meanPosition(const Mesh& mesh) {
    Vector3 sum;
    for (const PrimitiveVertex& v : mesh.vertices) sum += v.position;
    return sum * (1.0f / static_cast<float>(mesh.vertices.size()));
}

// Gives the one index whose weight is exactly 1 when every other weight is 0, -1 when all eight
// are 0, and -2 otherwise; e.g. {0, 1, 0, …} gives 1, {0.5, 0.5, 0, …} gives -2, and a second
// weight of 1 also gives -2 because bone is already set.
int boneOf(const PrimitiveVertex& v) {
    int bone = -1;
    for (int k = 0; k < 8; ++k) {
        if (v.weights[k] == 1.0f && bone < 0)
            bone = k;
        else if (v.weights[k] != 0.0f)
            return -2;  // not a single full weight
    }
    return bone;
}

class PylonModel : public testing::Test {
protected:
    // Building once per suite keeps the tower geometry from being rebuilt for every test.
    static void SetUpTestSuite() { buildPylonGeometry(parts); }
    static Mesh parts[kPylonPartCount];
};
Mesh PylonModel::parts[kPylonPartCount];

}  // namespace

TEST_F(PylonModel, PartsLieWhereTheTableSays) {
    // Part, the direction its length runs from its translation, and that length.
    struct Case {
        int part;
        Vector3 direction;
        float length;
    };
    const Case cases[] = {
        {0, {0, 0, 1}, 200}, {1, {0, 0, 1}, 200}, {2, {-1, 0, 0}, 60},  {3, {1, 0, 0}, 35},
        {4, {-1, 0, 0}, 35}, {5, {-1, 0, 0}, 70}, {6, {1, 0, 0}, 45},   {7, {-1, 0, 0}, 45},
        {8, {-1, 0, 0}, 80}, {9, {1, 0, 0}, 55},  {10, {-1, 0, 0}, 55},
    };
    for (const Case& c : cases) {
        const Mesh& mesh = parts[c.part];
        // For 15 levels this is 320 * 15 - 160 = 4640 vertices, and six indices for every four
        // vertices follow from two triangles per quad.
        EXPECT_EQ(mesh.vertexCount, static_cast<std::uint32_t>(320 * pylonParts[c.part].shape.levels - 160));
        EXPECT_EQ(mesh.indexCount, static_cast<int>(mesh.vertexCount) / 4 * 6);
        const Vector3 offset = meanPosition(mesh) - pylonParts[c.part].translation;
        // The bulk of a tapered tower sits in its lower half; allow for it.
        EXPECT_GT(dot(offset, c.direction), 0.25f * c.length) << "part " << c.part;
        EXPECT_LT(dot(offset, c.direction), 0.55f * c.length) << "part " << c.part;
        // Every part lies in the x-z plane of its translation, within one unit.
        EXPECT_NEAR(offset.y, 0.0f, 1.0f) << "part " << c.part;
    }
    // The arms meet: middle beam 2 ends where tip 4 starts, at x = -30.
    float minX = 1e9f;
    for (const PrimitiveVertex& v : parts[2].vertices) minX = std::min(minX, v.position.x);
    // The lowest x of beam 2 is allowed four units of slack for the beam's own thickness.
    EXPECT_NEAR(minX, -30.0f, 4.0f);
}

TEST_F(PylonModel, LegBandsFollowTheirBones) {
    struct Case {
        int part;
        float z;
        int bone;
    };
    const Case cases[] = {{0, 150, 0}, {0, 100, 1}, {0, 30, 3}, {1, 150, 0}, {1, 100, 2}, {1, 30, 4}};
    for (const Case& c : cases) {
        int checked = 0;
        for (const PrimitiveVertex& v : parts[c.part].vertices) {
            // Only vertices within 10 units of the case's height are checked, so each case samples
            // one band of the leg.
            if (std::fabs(v.position.z - c.z) > 10.0f) continue;
            ASSERT_EQ(boneOf(v), c.bone) << "part " << c.part << " z " << v.position.z;
            ++checked;
        }
        EXPECT_GT(checked, 0);
    }
    for (const PrimitiveVertex& v : parts[0].vertices) {
        // A vertex exactly at z = 70 sits where two bands touch, and it must belong to bone 3.
        if (v.position.z == 70.0f) {
            EXPECT_EQ(boneOf(v), 3);  // the lower band is bound last
        }
    }
    // The arms and beams are rigid: each of their vertices is bound fully to bone 0.
    for (int part = 2; part < kPylonPartCount; ++part)
        for (const PrimitiveVertex& v : parts[part].vertices) ASSERT_EQ(boneOf(v), 0) << part;
}

TEST_F(PylonModel, BoundingSphereHoldsEveryVertex) {
    const Vector4 sphere = pylonBoundingSphere(parts);
    EXPECT_NEAR(sphere.x, 0.0f, 0.5f);  // left and right mirror each other
    EXPECT_NEAR(sphere.y, 0.0f, 0.5f);
    EXPECT_GT(sphere.z, 50.0f);
    EXPECT_LT(sphere.z, 150.0f);
    float farthest = 0.0f;
    for (const Mesh& mesh : parts)
        for (const PrimitiveVertex& v : mesh.vertices)
            farthest = std::max(farthest, (v.position - sphere.xyz()).length());
    // The radius must equal the farthest vertex's distance, so the sphere is no looser than it
    // needs to be.
    EXPECT_FLOAT_EQ(sphere.w, farthest);
}

TEST(PylonSkeleton, TwoChainsOfTwoBones) {
    TransformNode root;
    TransformNode* bones[4] = {};
    buildPylonSkeleton(root, bones);
    // The root has two children, and bones 2 and 3 hang under bones 0 and 1, forming two chains.
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(bones[0]->parent, &root);
    EXPECT_EQ(bones[1]->parent, &root);
    EXPECT_EQ(bones[2]->parent, bones[0]);
    EXPECT_EQ(bones[3]->parent, bones[1]);
}
