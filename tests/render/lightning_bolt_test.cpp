// Bolt growth, point sampling, the tube mesh and the glow texture (no GL).
#include <gtest/gtest.h>

#include <cmath>

#include "math/constants.h"
#include "math/random.h"
#include "render/lightning.h"

namespace {

// Starting point for sampling a grown bolt; its z of 9000 matches the height given to growBolt, so
// the height-tracking loop below can start from kStart.z.
const Vector3 kStart(0.0f, -1000.0f, 9000.0f);

// Follows only the next links, so branches hanging off the chain are not counted; a null node
// gives 0.
int chainLength(const BoltNode* node) {
    int n = 0;
    for (; node; node = node->next.get()) ++n;
    return n;
}

// Looks at the main chain only; a branch that itself branches is not inspected.
bool hasBranch(const BoltNode* node) {
    for (; node; node = node->next.get()) {
        if (node->branch) return true;
    }
    return false;
}

// A straight chain of `count` segments of 10 units pointing down.
void buildStraightChain(BoltNode& root, int count) {
    // Each new node is built with its predecessor as parent. From an origin at z 100 and count 4
    // the joints fall at 90, 80, 70 and 60; count 1 or less leaves just the root's segment.
    BoltNode* node = &root;
    node->segment = Vector3(0.0f, 0.0f, -10.0f);
    for (int i = 1; i < count; ++i) {
        node->next = std::make_unique<BoltNode>(node);
        node = node->next.get();
        node->segment = Vector3(0.0f, 0.0f, -10.0f);
    }
}

}  // namespace

// With branching off, the chain is walked while tracking the height of each segment's lower end.
// Every length must sit within lengthMin..lengthMax (0.1% slack for float error), no segment may
// rise, and the weight stays at the 1.0 passed in.
TEST(LightningBolt, WithoutBranchesIsOneChainFallingThroughTheGround) {
    BoltParameters p;
    p.branchProbability = 0.0f;
    randomSeed(12334);
    BoltNode root;
    growBolt(&root, p, 9000.0f, Vector3(0.0f, 0.0f, -1.0f), -1, 1.0f);

    EXPECT_FALSE(hasBranch(&root));
    // Makes sure the chain is long enough that the per-node checks below are not passing on an
    // almost empty bolt.
    ASSERT_GT(chainLength(&root), 100);
    float z = kStart.z;
    for (const BoltNode* node = &root; node; node = node->next.get()) {
        const float len = node->segment.length();
        EXPECT_GE(len, p.lengthMin * 0.999f);
        EXPECT_LE(len, p.lengthMax * 1.001f);
        EXPECT_LE(node->segment.z, 0.0f);
        EXPECT_EQ(1.0f, node->weight);
        // Height of this segment's lower end. Every node with a successor must still be above 0,
        // and only the final node may reach or cross 0.
        const float below = z + node->segment.z;
        if (node->next) {
            EXPECT_GT(below, 0.0f) << "the chain went on after crossing the ground";
        } else {
            EXPECT_LE(below, 0.0f) << "the last segment must cross height 0";
            EXPECT_GT(z, 0.0f);
        }
        z = below;
    }
}

// Reseeding with the same value must reproduce the bolt exactly. The two chains are compared node
// by node for equal segments and the same pattern of branches.
TEST(LightningBolt, SameGeneratorStateGrowsTheSameBolt) {
    BoltParameters p;
    BoltNode a, b;
    randomSeed(12334);
    growBolt(&a, p, 9000.0f, Vector3(0.0f, 0.0f, -1.0f), -1, 1.0f);
    randomSeed(12334);
    growBolt(&b, p, 9000.0f, Vector3(0.0f, 0.0f, -1.0f), -1, 1.0f);
    const BoltNode* x = &a;
    const BoltNode* y = &b;
    for (; x && y; x = x->next.get(), y = y->next.get()) {
        ASSERT_EQ(x->segment, y->segment);
        ASSERT_EQ(x->branch != nullptr, y->branch != nullptr);
    }
    // The loop stops when either pointer is null. Both are null, and so equal, only if the chains
    // had the same length.
    EXPECT_EQ(x, y);  // both ended together
}

// A branch links back to the node it hangs from. Its weight is the parent's weight scaled into
// branchWeightMin..branchWeightMax, with 1e-6 slack for rounding, and it never climbs.
TEST(LightningBolt, SideBranchesAreShorterAndThinner) {
    BoltParameters p;
    p.branchProbability = 0.02f;
    randomSeed(7);
    BoltNode root;
    growBolt(&root, p, 9000.0f, Vector3(0.0f, 0.0f, -1.0f), -1, 1.0f);
    int branches = 0;
    for (const BoltNode* node = &root; node; node = node->next.get()) {
        if (!node->branch) continue;
        ++branches;
        const BoltNode* b = node->branch.get();
        EXPECT_EQ(node, b->parent);
        EXPECT_GE(b->weight, p.branchWeightMin * node->weight - 1e-6f);
        EXPECT_LE(b->weight, p.branchWeightMax * node->weight + 1e-6f);
        // A branch stops after its segment count or at the ground.
        EXPECT_LE(chainLength(b), p.branchSegmentsMax);
        for (const BoltNode* s = b; s; s = s->next.get()) EXPECT_LE(s->segment.z, 0.0f);
    }
    // More than two branches at this seed and probability shows the loop's checks actually ran.
    EXPECT_GT(branches, 2);
}

// With the bend fixed at just over a right angle, turning a downward segment would point it
// upwards. The test expects such segments to be clamped to horizontal rather than rising.
TEST(LightningBolt, SegmentTurnedUpwardsIsFlattened) {
    BoltParameters p;
    p.branchProbability = 0.0f;
    p.bendMean = kHalfPi + 0.3f;  // every turn lifts a downward segment above horizontal
    p.bendDeviation = 0.0f;
    randomSeed(99);
    BoltNode root;
    // A segment count of 12 caps the chain at exactly 12 nodes. This matters because flattened
    // segments never reach the ground.
    growBolt(&root, p, 9000.0f, Vector3(0.0f, 0.0f, -1.0f), 12, 1.0f);
    EXPECT_EQ(12, chainLength(&root));
    // Even the root's first segment is bent, and its rising z comes out as exactly 0.
    EXPECT_EQ(0.0f, root.segment.z);
    for (const BoltNode* node = &root; node; node = node->next.get()) EXPECT_LE(node->segment.z, 0.0f);
}

// releaseChildren must drop both the next and branch subtrees. The root itself stays usable, and
// growing again from 6000 hangs a fresh chain on it.
TEST(LightningBolt, ReleasingFreesEverythingBelowTheRoot) {
    BoltParameters p;
    randomSeed(12334);
    BoltNode root;
    growBolt(&root, p, 9000.0f, Vector3(0.0f, 0.0f, -1.0f), -1, 1.0f);
    root.releaseChildren();
    EXPECT_EQ(nullptr, root.next);
    EXPECT_EQ(nullptr, root.branch);
    // The root can grow again.
    growBolt(&root, p, 6000.0f, Vector3(0.0f, 0.0f, -1.0f), -1, 1.0f);
    EXPECT_NE(nullptr, root.next);
}

TEST(LightningSamples, ForwardAndBackwardAlongAStraightChain) {
    BoltNode root;
    buildStraightChain(root, 4);  // ends at z 60 from 100
    const Vector3 origin(0.0f, 0.0f, 100.0f);
    // Sentinel that marks every slot samplePoints is expected to leave unwritten.
    const Vector3 untouched(-1.0f, -1.0f, -1.0f);

    struct Case {
        bool fromEnd;
        float spacing;
        float startDistance;
        Vector3 expected[5];
    };
    const Vector3 u = untouched;
    // In every case the recorded points lie on joints between segments (90, 80, 70), never between
    // them. The chain's far end at 60 never appears.
    const Case cases[] = {
        // From distance 0 the origin itself is never recorded.
        {false, 15.0f, 0.0f, {Vector3(0, 0, 80), u, u, u, u}},
        {false, 10.0f, 0.0f, {Vector3(0, 0, 90), Vector3(0, 0, 80), Vector3(0, 0, 70), u, u}},
        // A head start records the origin first.
        {false, 15.0f, 15.0f, {origin, Vector3(0, 0, 80), u, u, u}},
        // Backwards the points fill from the last slot, counted from the end.
        {true, 15.0f, 0.0f, {u, u, u, u, Vector3(0, 0, 80)}},
        {true, 10.0f, 0.0f, {u, u, u, Vector3(0, 0, 80), Vector3(0, 0, 70)}},
        // A spacing longer than the bolt records nothing.
        {false, 100.0f, 0.0f, {u, u, u, u, u}},
        {true, 100.0f, 0.0f, {u, u, u, u, u}},
    };
    for (const Case& c : cases) {
        // Each case starts from fresh sentinels, so values left from an earlier case cannot make
        // it pass.
        Vector3 out[5] = {u, u, u, u, u};
        samplePoints(c.fromEnd, &root, origin, c.spacing, out, 5, c.startDistance);
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(c.expected[i], out[i])
                << "fromEnd " << c.fromEnd << " spacing " << c.spacing << " start " << c.startDistance << " slot " << i;
        }
    }
}

TEST(LightningSamples, CountLimitsTheRecordedPoints) {
    BoltNode root;
    buildStraightChain(root, 20);
    Vector3 out[3];
    // The origin is at 0, so joints fall at -10, -20 and so on. Count 2 limits the writes to two
    // slots even though the chain is 200 units long.
    samplePoints(false, &root, Vector3(), 10.0f, out, 2, 0.0f);
    EXPECT_EQ(Vector3(0, 0, -10), out[0]);
    EXPECT_EQ(Vector3(0, 0, -20), out[1]);
    // The third slot keeps its default-constructed value because the count stopped the writes.
    EXPECT_EQ(Vector3(), out[2]);
}

TEST(LightningSamples, GeneratedBoltLightsLieOnTheBolt) {
    BoltParameters p;
    randomSeed(12334);
    BoltNode root;
    growBolt(&root, p, 9000.0f, Vector3(0.0f, 0.0f, -1.0f), -1, 1.0f);
    Vector3 top[5], bottom[5];
    // Samples taken from the top, 500 units apart, at most five of them.
    samplePoints(false, &root, kStart, 500.0f, top, 5, 0.0f);
    samplePoints(true, &root, kStart, 500.0f, bottom, 5, 0.0f);
    // Light points run down the bolt from the top, and up from its end.
    for (int i = 0; i + 1 < 5; ++i) {
        EXPECT_GE(top[i].z, top[i + 1].z);
        EXPECT_GE(bottom[i].z, bottom[i + 1].z);
    }
    EXPECT_LT(top[0].z, kStart.z);
    // The last backward slot is the point nearest the bolt's end, yet still above it. boltEnd
    // itself lies at or below the ground.
    EXPECT_GT(bottom[4].z, boltEnd(&root, kStart).z);
    EXPECT_LE(boltEnd(&root, kStart).z, 0.0f);
}

TEST(LightningTube, VertexCountsAndCaps) {
    TubeMesh tube;
    // The counts 54 and 330 both fit 6·b·(a+1): 6·3·3 = 54 and 6·5·11 = 330. Each vertex holds 8
    // floats, with position in the first three and the normal in the next three.
    buildTubeVertices(tube, 2, 3);
    EXPECT_EQ(54, tube.vertexCount);
    ASSERT_EQ(54u * 8u, tube.vertices.size());
    buildTubeVertices(tube, 10, 5);
    EXPECT_EQ(330, tube.vertexCount);

    // Rebuilding at the smaller size must shrink the buffer back. The geometry is then checked to
    // lie within a unit cylinder running from z 0 to 1.
    buildTubeVertices(tube, 2, 3);
    const float* v = tube.vertices.data();
    for (int i = 0; i < 54; ++i, v += 8) {
        const Vector3 pos(v[0], v[1], v[2]);
        const Vector3 normal(v[3], v[4], v[5]);
        EXPECT_GE(pos.z, 0.0f);
        EXPECT_LE(pos.z, 1.0f);
        EXPECT_LE(std::hypot(pos.x, pos.y), 1.0f + 1e-6f);
        EXPECT_NEAR(1.0f, normal.length(), 1e-5f);
        if (i < 9)
            EXPECT_EQ(Vector3(0, 0, -1), normal) << i;  // bottom cap
        else if (i < 18)
            EXPECT_EQ(Vector3(0, 0, 1), normal) << i;  // top cap
        else
            EXPECT_GE(normal.z, 0.0f) << i;  // sides lean upwards
    }
    // The bottom cap's first triangle: ring[0], centre, ring[1].
    EXPECT_FLOAT_EQ(1.0f, tube.vertices[0]);
    // Vertex 1's x sits at float 8: the cap's centre, at x 0.
    EXPECT_FLOAT_EQ(0.0f, tube.vertices[8]);
    // Vertex 2's x sits at float 16: the second ring point of a three-sided ring, cos(120°) =
    // -0.5.
    EXPECT_NEAR(-0.5f, tube.vertices[16], 1e-6f);
}

// The glow texture is one byte per texel, 128 by 128, stored row by row so that texel (i, j) is at
// j·128 + i.
TEST(LightningGlow, BrightCentreDarkEdge) {
    const std::vector<std::uint8_t> t = glowTexels();
    ASSERT_EQ(128u * 128u, t.size());
    auto at = [&t](int i, int j) { return static_cast<int>(t[static_cast<size_t>(j * 128 + i)]); };
    EXPECT_EQ(43, at(63, 63));  // trunc(255 * 0.17234693 * 0.9997)
    EXPECT_EQ(43, at(64, 64));
    EXPECT_EQ(0, at(0, 0));
    EXPECT_EQ(0, at(127, 127));
    EXPECT_EQ(0, at(0, 63));  // r just over 1
    EXPECT_EQ(0, at(127, 64));
    // Falls off monotonically towards the rim, symmetric.
    for (int i = 64; i < 127; ++i) {
        EXPECT_GE(at(i, 64), at(i + 1, 64));
        // Mirror check: column i and column 127 - i hold the same value.
        EXPECT_EQ(at(i, 64), at(127 - i, 64));
    }
}
