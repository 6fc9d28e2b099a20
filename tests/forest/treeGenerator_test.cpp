// The payload nodes, the species format and the tree generator.

#include "forest/treeGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "data/species/embeddedSpecies.h"
#include "forest/payloadNode.h"
#include "math/random.h"

namespace {

// Copies the embedded species into a vector the caller owns, so a test can change bytes freely, as
// the damaged-species cases do, while the embedded data stays untouched.
std::vector<unsigned char> speciesBytes() {
    return std::vector<unsigned char>(embeddedSpecies(), embeddedSpecies() + embeddedSpeciesSize());
}

// The embedded species as read, or a failure.
bool readEmbedded(SpeciesNode& root) {
    // Returns the reader's verdict; the damaged-species test shows that on false the root is left
    // with no children.
    const std::vector<unsigned char> bytes = speciesBytes();
    return readSpeciesFromMemory(bytes.data(), bytes.size(), root);
}

// Yields null for a node without children, so walking the chain past the leaf level gives null
// rather than a stray pointer.
const SpeciesNode* childOf(const SpeciesNode& node) {
    return node.firstChild ? static_cast<const SpeciesNode*>(node.firstChild->child) : nullptr;
}

// Grows the tree of the embedded species (no leaf textures: no GL here).
void growTree(TreePartNode& tree, std::uint32_t seed) {
    // Read once, on the first call, and shared by every later growTree; the static bool keeps the
    // result, so a failed read fails the ASSERT in each caller. The ASSERT only leaves growTree,
    // not the test.
    static SpeciesNode species;
    static const bool read = readEmbedded(species);
    ASSERT_TRUE(read);
    // Seeding just before generate makes the tree depend on the seed alone;
    // SameSeedSameTreePointForPoint relies on this.
    randomSeed(seed);
    // Root at the origin, growing along +z, at scale 1; the trunk test's segment length of 50 / 9
    // follows from that scale.
    generate(species, tree, Vector3(), Vector3(0.0f, 0.0f, 1.0f), 1.0f);
}

// Counts parts by depth, leaf clusters (kind 1) apart from all other parts, in two vectors kept
// the same length. The recursion visits a parent before its children, so each resize grows the
// vectors by at most one.
void partsPerDepth(const TreePartNode& node, int depth, std::vector<int>& counts, std::vector<int>& leaves) {
    if (counts.size() <= static_cast<size_t>(depth)) {
        counts.resize(static_cast<size_t>(depth) + 1, 0);
        leaves.resize(static_cast<size_t>(depth) + 1, 0);
    }
    (node.part.kind == 1 ? leaves : counts)[static_cast<size_t>(depth)]++;
    forEachChild(node, [&](const TreePartNode& c) { partsPerDepth(c, depth + 1, counts, leaves); });
}

}  // namespace

// ---------------------------------------------------------------------------
// Payload nodes

TEST(PayloadNode, ChildrenAreOfTheParentsClassInOrder) {
    TreePartNode root;
    EXPECT_EQ(-1, root.part.textureIndex);
    // Children start with the default payload, textureIndex -1, and no planes.
    TreePartNode* a = root.addChild();
    TreePart payload;
    payload.kind = 1;
    payload.textureIndex = 3;
    payload.points = {Vector3(1, 2, 3)};
    payload.count = 1;
    // addChildWith copies the given payload into the new child; the base pointer it returns is
    // cast back to the parent's class.
    TreePartNode* b = static_cast<TreePartNode*>(root.addChildWith(&payload));
    EXPECT_EQ(-1, a->part.textureIndex);
    EXPECT_EQ(nullptr, a->planes.get());
    EXPECT_EQ(&root, a->parent);
    EXPECT_EQ(2, root.childCount);
    // Children are linked through firstChild and next in the order they were added, and the list
    // ends in null.
    EXPECT_EQ(a, root.firstChild->child);
    EXPECT_EQ(b, root.firstChild->next->child);
    EXPECT_EQ(nullptr, root.firstChild->next->next);
    EXPECT_EQ(3, b->part.textureIndex);
    EXPECT_NE(payload.points.data(), b->part.points.data());  // copied, not shared

    // The 64-byte payload is copied byte for byte; the values 1 to 64 are all distinct, so memcmp
    // shows every byte arrived in its place.
    PayloadNode64 bytes;
    unsigned char raw[64];
    for (int i = 0; i < 64; ++i) raw[i] = static_cast<unsigned char>(i + 1);
    PayloadNode64* child = static_cast<PayloadNode64*>(bytes.addChildWith(raw));
    EXPECT_EQ(0, std::memcmp(raw, child->payload, 64));
    PayloadNode32 small;
    // addChild makes a child of the parent's own class, which the dynamic_cast confirms.
    EXPECT_NE(nullptr, dynamic_cast<PayloadNode32*>(small.addChild()));
}

// destroyChildren frees the whole subtree, grandchild included, and also empties the node's own
// points and radii.
TEST(PayloadNode, DestroyChildrenReleasesAndEmpties) {
    TreePartNode root;
    root.part.points = {Vector3(), Vector3()};
    root.part.radii = {1.0f, 2.0f};
    root.addChild()->addChild();
    root.destroyChildren();
    EXPECT_EQ(0, root.childCount);
    EXPECT_EQ(nullptr, root.firstChild);
    EXPECT_TRUE(root.part.points.empty());
    EXPECT_TRUE(root.part.radii.empty());

    TreePartNode leaf;  // no children: only its payload goes
    leaf.destroyChildren();
    EXPECT_EQ(0, leaf.childCount);
}

// setPayload copies each curve into storage the node owns; a curve whose count is zero ends up as
// a null pointer.
TEST(SpeciesNode, SetPayloadCopiesCurvesAndLeavesEmptyOnesNull) {
    SpeciesNode node;
    EXPECT_EQ(-1, node.payload().textureIndex);
    const float a[3] = {0.0f, 1.0f, 0.0f};
    SpeciesPayload source;
    source.kind = 1;
    source.curveA = a;
    source.curveACount = 3;
    node.setPayload(&source);
    ASSERT_NE(nullptr, node.payload().curveA);
    EXPECT_NE(a, node.payload().curveA);
    EXPECT_EQ(1.0f, node.payload().curveA[1]);
    EXPECT_EQ(nullptr, node.payload().curveB);

    SpeciesPayload empty;
    node.setPayload(&empty);
    EXPECT_EQ(nullptr, node.payload().curveA);
    EXPECT_EQ(nullptr, node.payload().curveB);

    // A child made with a payload owns its own copies too.
    SpeciesNode* child = static_cast<SpeciesNode*>(node.addChildWith(&source));
    EXPECT_NE(a, child->payload().curveA);
    EXPECT_EQ(3, child->payload().curveACount);
    // Setting a node from its own payload keeps the curve intact.
    child->setPayload(&child->payload());
    EXPECT_EQ(1.0f, child->payload().curveA[1]);
}

// ---------------------------------------------------------------------------
// Species format

TEST(Species, EmbeddedSpeciesIsTheSevenLevelChain) {
    const std::vector<unsigned char> bytes = speciesBytes();
    // 528 bytes: a 4-byte header, then 524 bytes of level records.
    ASSERT_EQ(528u, bytes.size());
    std::uint32_t header;
    std::memcpy(&header, bytes.data(), 4);
    // The header is compared as a raw 32-bit value copied in host byte order.
    EXPECT_EQ(8219u, header);

    SpeciesNode root;
    ASSERT_TRUE(readEmbedded(root));  // consumes all 524 bytes after the header
    struct Level {
        int kind;
        float p[8];
        int p8, p9;
        std::vector<float> a, b;
    };
    // Six branch levels (kind 0), each with only a five-key curve B, then one leaf level (kind 1)
    // with only a three-key curve A.
    const std::vector<Level> expected = {
        {0, {0, 50, 2.1f, 0.2f, 0, 0.5f, 1, 0.75f}, 10, 10, {}, {0.178f, 0.178f, 0.5813953f, 0.6511628f, 0.178f}},
        {0, {0, 26.25f, 1.2f, 0.15f, 0.1f, 0.15f, 1, 0.75f}, 6, 10, {}, {0.178f, 0.178f, 0.5813953f, 0.178f, 0.178f}},
        {0, {0, 12.5f, 0.8f, 0.5f, 0, 0.1f, 1, 0.66f}, 6, 10, {}, {0.178f, 0.178f, 0.178f, 0.178f, 0.178f}},
        {0, {0, 8.75f, 0.6f, 0.15f, 0, 0, 1, 0.75f}, 7, 10, {}, {0.178f, 0.178f, 0.178f, 0.178f, 0.178f}},
        {0, {0, 5, 0.6f, 0.05f, 0, 0, 1, 0.75f}, 6, 10, {}, {0.178f, 0.178f, 0.178f, 0.178f, 0.178f}},
        {0, {0, 1.5f, 0.6f, 0.05f, 0, 0, 1, 0.75f}, 4, 10, {}, {0.178f, 0.178f, 0.1511628f, 0.178f, 0.178f}},
        {1, {2, 2.2f, 0.3f, 0.01f, 4.25f, 0.1f, 1, 0.66f}, 1, 3, {0, 1, 0}, {}},
    };
    const SpeciesNode* node = &root;
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_NE(nullptr, node);
        const SpeciesPayload& p = node->payload();
        EXPECT_EQ(expected[i].kind, p.kind);
        for (int k = 0; k < 8; ++k) EXPECT_FLOAT_EQ(expected[i].p[k], p.p[k]);
        EXPECT_EQ(expected[i].p8, p.p8);
        EXPECT_EQ(expected[i].p9, p.p9);
        EXPECT_EQ(std::vector<float>(p.curveA, p.curveA + p.curveACount), expected[i].a);
        EXPECT_EQ(std::vector<float>(p.curveB, p.curveB + p.curveBCount), expected[i].b);
        // Each level except the last has exactly one child level.
        EXPECT_EQ(i + 1 < expected.size() ? 1 : 0, node->childCount);
        node = childOf(*node);
    }
}

// Every damaged input must print the message, return false and leave the root childless, so no
// partial tree survives.
TEST(Species, DamagedSpeciesIsReportedNeverReadPast) {
    const std::vector<unsigned char> good = speciesBytes();
    auto withInt = [&](size_t offset, std::int32_t value) {
        std::vector<unsigned char> b = good;
        std::memcpy(&b[offset], &value, 4);
        return b;
    };
    // The trunk record starts at 4: kind, curve counts at 8 and 12, p0..p7,
    // p8 at 48, p9 at 52; its child count follows its 5 curve-B keys at 76.
    const float nan = std::nanf("");
    // Offset 20 is the trunk's p1, which is 50 in the good data; it becomes NaN here.
    std::vector<unsigned char> nanValue = good;
    std::memcpy(&nanValue[20], &nan, 4);
    struct Case {
        const char* what;
        std::vector<unsigned char> bytes;
    };
    // The second record starts at 80, so 80 + 44 is its p8, the parts per parent: 6 in the good
    // data, matching the 6 branches at depth 1. Points per branch (p9) of 10 is accepted for the
    // trunk, while 11 and 1 are rejected.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"header only", std::vector<unsigned char>(good.begin(), good.begin() + 4)},
        {"truncated by one byte", std::vector<unsigned char>(good.begin(), good.end() - 1)},
        {"cut inside the curves", std::vector<unsigned char>(good.begin(), good.begin() + 70)},
        {"curve count negative", withInt(12, -1)},
        {"curve count past the end", withInt(12, 1000000)},
        {"too many child levels", withInt(76, 1000)},
        {"negative child levels", withInt(76, -3)},
        {"unknown kind", withInt(4, 7)},
        {"too many points per branch", withInt(52, 11)},
        {"one point per branch", withInt(52, 1)},
        {"huge parts per parent", withInt(80 + 44, 1 << 20)},
        {"value not a number", nanValue},
        {"bytes after the last level",
         [&] {
             auto b = good;
             // One extra byte must fail the read: the input has to be consumed exactly.
             b.push_back(0);
             return b;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SpeciesNode root;
        // Captures stdout to find the damage message.
        testing::internal::CaptureStdout();
        const bool ok = readSpeciesFromMemory(c.bytes.data(), c.bytes.size(), root);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(ok);
        EXPECT_NE(std::string::npos, out.find("tree species damaged"));
        EXPECT_EQ(0, root.childCount);
    }
}

// ---------------------------------------------------------------------------
// Leaf texture

TEST(LeafTexture, LensOfTheLeafCurve) {
    // For the curve {0, 1, 0} the middle rows (60, 63, 66) are filled from x 2 to 125 with colour
    // 200, 255, 0 and alpha 170. Column 1 has alpha but no colour, column 126 colour but no alpha,
    // and rows 0, 123 and 127 are empty.
    const float curve[3] = {0.0f, 1.0f, 0.0f};
    const std::vector<std::uint8_t> texels = leafTexels(curve, 3);
    ASSERT_EQ(128u * 128u * 4u, texels.size());
    auto texel = [&](int x, int y) {
        // Texels are stored row by row, four bytes each, so (x, y) starts at 4 * (128 * y + x).
        const std::uint8_t* p = &texels[static_cast<size_t>(4 * (128 * y + x))];
        return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    for (int y : {60, 63, 66}) {
        SCOPED_TRACE(y);
        for (int x = 2; x <= 125; ++x) EXPECT_EQ((std::vector<int>{200, 255, 0, 170}), texel(x, y)) << x;
        EXPECT_EQ((std::vector<int>{0, 0, 0, 170}), texel(1, y));
        EXPECT_EQ((std::vector<int>{200, 255, 0, 0}), texel(126, y));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), texel(0, y));
        EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), texel(127, y));
    }
    for (int y : {0, 123, 127}) {
        SCOPED_TRACE(y);
        for (int x = 0; x < 128; ++x) EXPECT_EQ((std::vector<int>{0, 0, 0, 0}), texel(x, y));
    }
}

// ---------------------------------------------------------------------------
// Generation

TEST(TreeGenerator, PartCountsPerLevel) {
    TreePartNode tree;
    growTree(tree, 1234);
    std::vector<int> branches, leaves;
    partsPerDepth(tree, 0, branches, leaves);
    // Each depth multiplies by the next level's p8: 1, then ×6 = 6, ×6 = 36, ×7 = 252, ×6 = 1512,
    // ×4 = 6048, and one leaf per last-level branch gives 6048 leaves.
    EXPECT_EQ((std::vector<int>{1, 6, 36, 252, 1512, 6048, 0}), branches);
    EXPECT_EQ((std::vector<int>{0, 0, 0, 0, 0, 0, 6048}), leaves);
    // countParts counts every node, branches and leaf clusters alike.
    EXPECT_EQ(1 + 6 + 36 + 252 + 1512 + 6048 + 6048, countParts(tree));
}

TEST(TreeGenerator, TrunkTapersInNineEqualSteps) {
    TreePartNode tree;
    growTree(tree, 7);
    ASSERT_EQ(10, tree.part.count);
    ASSERT_EQ(10u, tree.part.radii.size());
    // The radius runs linearly from p2 (2.1) to p3 (0.2) over p9 = 10 points, giving steps of (0.2
    // - 2.1) / 9 = -0.21111.
    EXPECT_FLOAT_EQ(2.1f, tree.part.radii[0]);
    EXPECT_FLOAT_EQ(0.2f, tree.part.radii[9]);
    for (int i = 1; i < 10; ++i) EXPECT_NEAR(-0.2111111f, tree.part.radii[i] - tree.part.radii[i - 1], 1e-5f);
    EXPECT_EQ(Vector3(0, 0, 0), tree.part.points[0]);
    // Segments of L / (n - 1) at scale 1.
    for (int i = 1; i < 10; ++i)
        EXPECT_NEAR(50.0f / 9.0f, (tree.part.points[i] - tree.part.points[i - 1]).length(), 1e-3f);
}

TEST(TreeGenerator, LevelFourBranchGrowsItsFourAtQuarters) {
    TreePartNode tree;
    growTree(tree, 99);
    // Depth 4: trunk -> 1 -> 2 -> 3 -> 4, first child each time.
    const TreePartNode* node = &tree;
    // Takes the first child four times to reach a depth-4 branch, whose children follow level 5's
    // p8 of 4.
    for (int d = 0; d < 4; ++d) node = static_cast<const TreePartNode*>(node->firstChild->child);
    ASSERT_EQ(4, node->childCount);
    const std::vector<Vector3>& pts = node->part.points;
    const float quarters[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    int k = 0;
    forEachChild(*node, [&](const TreePartNode& child) {
        // Each child starts at fraction t of its parent's ten points: x = 9t, e.g. t = 0.25 gives
        // x = 2.25, a quarter of the way from pts[2] to pts[3]; j1 is clamped to 9, so t = 1 lands
        // on pts[9].
        const float x = 9.0f * quarters[k];
        const int j = static_cast<int>(x);
        const int j1 = std::min(j + 1, 9);
        const Vector3 expected = pts[j] + (x - j) * (pts[j1] - pts[j]);
        EXPECT_NEAR(0.0f, (child.part.points[0] - expected).length(), 1e-4f) << k;
        // Each level-5 branch carries one leaf cluster, at its tip.
        ASSERT_EQ(1, child.childCount);
        const TreePartNode& leaf = *static_cast<const TreePartNode*>(child.firstChild->child);
        EXPECT_EQ(1, leaf.part.kind);
        EXPECT_EQ(4, leaf.part.count);
        EXPECT_TRUE(leaf.part.radii.empty());
        EXPECT_NEAR(0.0f, (leaf.part.points[0] - child.part.points[9]).length(), 1e-4f);
        // A leaf cluster holds four points, and its normal equals the fourth.
        EXPECT_EQ(leaf.part.points[3], leaf.part.normal);
        ++k;
    });
    // The last one starts at the tip; its direction leans on the backward
    // tangent (tip minus the point 1/n before it) by the level's angle.
    const TreePartNode& last = *static_cast<const TreePartNode*>(node->firstChild->next->next->next->child);
    EXPECT_EQ(pts[9], last.part.points[0]);
    // 0.1 is 1 / n for n = 10 points, so this point lies a tenth of the way from pts[8] to pts[9];
    // the test only asks that the growth direction lie on the same side as this tangent.
    const Vector3 back = (pts[9] - (pts[8] + 0.1f * (pts[9] - pts[8]))).normalized();
    const Vector3 grown = (last.part.points[1] - last.part.points[0]).normalized();
    EXPECT_GT(dot(back, grown), 0.0f);
}

TEST(TreeGenerator, SameSeedSameTreePointForPoint) {
    TreePartNode a, b, c;
    growTree(a, 4242);
    growTree(b, 4242);
    growTree(c, 4243);
    std::vector<const TreePartNode*> sa, sb;
    // A stack-based depth-first walk visits both trees in the same order, so equal sizes and equal
    // points at each index mean the trees match node for node.
    auto flatten = [](const TreePartNode& root, std::vector<const TreePartNode*>& out) {
        std::vector<const TreePartNode*> stack{&root};
        while (!stack.empty()) {
            const TreePartNode* n = stack.back();
            stack.pop_back();
            out.push_back(n);
            forEachChild(*n, [&](const TreePartNode& ch) { stack.push_back(&ch); });
        }
    };
    flatten(a, sa);
    flatten(b, sb);
    ASSERT_EQ(sa.size(), sb.size());
    for (size_t i = 0; i < sa.size(); ++i) {
        ASSERT_EQ(sa[i]->part.points, sb[i]->part.points) << i;
        ASSERT_EQ(sa[i]->part.radii, sb[i]->part.radii) << i;
    }
    // Another seed grows another tree.
    EXPECT_NE(a.part.points[9], c.part.points[9]);
}
