// Scene nodes and the model loader: the tree operations, building nodes from
// records (positions, normals, key frames), skinning and drawing the bird.
#include "scene/sceneNode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "data/model/embeddedModel.h"
#include "scene/modelLoader.h"
#include "support/gl_fixture.h"

namespace {

// Each key takes twelve halves, with half 1.0 (0x3C00) at places 0, 4 and 8 and zero elsewhere;
// keyFrameFromHalves turns those twelve into an identity Matrix4, as the loader test checks.
std::vector<std::uint16_t> identityHalves(int keys) {
    std::vector<std::uint16_t> h;
    for (int k = 0; k < keys; ++k) h.insert(h.end(), {0x3C00, 0, 0, 0, 0x3C00, 0, 0, 0, 0x3C00, 0, 0, 0});
    return h;
}

// Builds a record of the given type and name with `keys` identity key frames played one key per
// time unit, so any blend between its keys leaves a node unmoved.
ModelRecord record(std::int32_t type, const std::string& name, int keys = 1) {
    ModelRecord r;
    r.type = type;
    r.name = name;
    r.header.keyCount = keys;
    r.header.keysPerTime = 1;
    r.keyHalves = identityHalves(keys);
    return r;
}

// Only the bytes and an optional view matrix vary in these tests; the other loader arguments stay
// null.
SceneNode* loadBytes(const std::vector<std::uint8_t>& bytes, const Matrix4* view = nullptr) {
    return loadModel(bytes.data(), bytes.size(), nullptr, view, nullptr);
}

SceneNode* loadBird(const Matrix4* view = nullptr) {
    return loadModel(embeddedBirdModel(), embeddedBirdModelSize(), nullptr, view, nullptr);
}

}  // namespace

// Capacity starts at 100 and the 101st attach takes it to 200; attach returns the node it was
// given and sets that node's parent.
TEST(SceneNode, AttachGrowsTheChildrenByOneHundred) {
    SceneNode parent;
    EXPECT_EQ(100u, parent.children.capacity());
    std::vector<SceneNode*> made;
    for (int i = 0; i < 101; ++i) {
        made.push_back(new SceneNode());
        EXPECT_EQ(made.back(), parent.attach(made.back()));
        EXPECT_EQ(i < 100 ? 100u : 200u, parent.children.capacity()) << i;
    }
    ASSERT_EQ(101, parent.childCount());
    for (int i = 0; i < 101; ++i) {
        EXPECT_EQ(made[static_cast<std::size_t>(i)], parent.child(i));
        EXPECT_EQ(&parent, made[static_cast<std::size_t>(i)]->parent);
    }
}

// findByName matches the whole name with case, so "X" and "x\x01" both find nothing.
TEST(SceneNode, RecursiveOperations) {
    // a(b(c "x"), d "x"(e "x"))
    SceneNode a;
    a.setName("a");
    SceneNode* b = a.attach(new SceneNode());
    b->setName("b");
    SceneNode* c = b->attach(new SceneNode(kBoneKind));
    c->setName("x");
    SceneNode* d = a.attach(new SceneNode());
    d->setName("x");
    SceneNode* e = d->attach(new SceneNode());
    e->setName("x");

    EXPECT_EQ(&a, a.findByName("a"));
    EXPECT_EQ(c, a.findByName("x"));   // first in pre-order
    EXPECT_EQ(d, d->findByName("x"));  // the receiver before its children
    EXPECT_EQ(nullptr, a.findByName("X"));
    EXPECT_EQ(nullptr, a.findByName("x\x01"));
    EXPECT_EQ(kBoneKind, c->kindTag());

    // Setting the same time twice leaves previousTime equal to time and the delta 0 on every node;
    // the later step to 3.5 then reaches the leaf e as a delta of 1.5.
    a.setTime(2.0f);
    a.setTime(2.0f);
    for (SceneNode* n : {&a, b, c, d, e}) {
        EXPECT_EQ(2.0f, n->time);
        EXPECT_EQ(2.0f, n->previousTime);
        EXPECT_EQ(0.0f, n->timeDelta);
    }
    a.setTime(3.5f);
    EXPECT_EQ(1.5f, e->timeDelta);

    // Key range and drawn flag both pass down the tree: clearDrawn on a resets the flag set on e.
    a.setKeyRange(3, 5);
    e->setDrawn(true);
    a.clearDrawn();
    for (SceneNode* n : {&a, b, c, d, e}) {
        EXPECT_EQ(3, n->keyFirst);
        EXPECT_EQ(5, n->keyEnd);
        EXPECT_FALSE(n->isDrawn());
    }
}

TEST(SceneNode, SkinningKeyBlend) {
    struct Case {
        int first, end, count, perTime;
        float time;
        int key0, key1;
        float f;
    };
    // Each case gives the key range [first, end), the key count, keys per time unit and a time,
    // then the expected pair and blend. Range 3..5 loops two keys, so time 2.25 is 0.25 into the
    // loop: key 3 toward 4; 3.25 is 1.25 in: key 4 back toward 3.
    const Case cases[] = {
        {3, 5, 5, 1, 0.0f, 3, 4, 0.0f},     // exactly key 3
        {0, 5, 5, 1, 6.5f, 1, 2, 0.5f},     // 6.5 wraps over 0..4 to keys 1 and 2
        {3, 5, 5, 1, 2.25f, 3, 4, 0.25f},   // the wing beat loops 3 and 4...
        {3, 5, 5, 1, 3.25f, 4, 3, 0.25f},   // ...and back
        {0, 8, 5, 1, 4.5f, 4, 0, 0.5f},     // an end past keyCount plays the keyCount keys
        {3, 9, 5, 1, 2.5f, 3, 4, 0.5f},     // ...and never a key past the last
        {0, 5, 1, 1, 3.7f, 0, 0, 0.0f},     // one key: no blend
        {3, 5, 5, 1, -1.25f, 3, 4, 0.75f},  // before 0 the loop runs as it would after it
        {0, 5, 5, 4, 0.5f, 2, 3, 0.0f},     // four keys per unit
    };
    for (const Case& c : cases) {
        const KeyBlend b = skinningKeys(c.first, c.end, c.count, c.perTime, c.time);
        EXPECT_EQ(c.key0, b.key0) << c.time;
        EXPECT_EQ(c.key1, b.key1) << c.time;
        EXPECT_FLOAT_EQ(c.f, b.f) << c.time;
    }
    // drawingKey wraps the time over the key count and floors it: 6.5 over five keys is 1.5, key
    // 1; -1.0 wraps to 4; one key always gives 0, and so does NaN.
    EXPECT_EQ(1, drawingKey(5, 1, 6.5f));
    EXPECT_EQ(0, drawingKey(1, 1, 6.5f));
    EXPECT_EQ(4, drawingKey(5, 1, -1.0f));
    EXPECT_EQ(0, drawingKey(5, 1, NAN));
}

TEST_F(GlTest, ModelNodesFromRecords) {
    // Halves 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0: the identity.
    EXPECT_EQ(Matrix4(), keyFrameFromHalves(identityHalves(1).data()));

    // A group root holding one mesh, both with two keys; the root's start time should become both
    // its time and previousTime after loading.
    ModelRecord root = record(kModelGroup, "R", 2);
    root.header.startTime = 1.5f;
    ModelRecord mesh = record(kModelMesh, "M", 2);
    mesh.scale = 3.0f;
    // -127 and 127 give -scale and +scale; a right-angled triangle in z = 0
    // and one vertex no triangle uses.
    mesh.positions = {-127, 0, 0, 127, 0, 0, -127, 127, 0, 5, 5, 5};
    mesh.indices = {0, 1, 2};
    root.children.push_back(mesh);
    // writeModel turns the record tree into the bytes loadModel reads.
    std::vector<std::uint8_t> bytes = writeModel(root);

    StdoutCapture out;
    SceneNode* tree = loadBytes(bytes);
    ASSERT_NE(nullptr, tree);
    // A sound model loads without printing anything.
    EXPECT_EQ("", out.text());
    EXPECT_EQ(kGroupNodeKind, tree->kindTag());
    EXPECT_EQ(1.5f, tree->time);
    EXPECT_EQ(1.5f, tree->previousTime);
    // Only nodes below the top point to it through root; the top's own root is null.
    EXPECT_EQ(nullptr, tree->root);
    ASSERT_EQ(1, tree->childCount());
    auto* m = static_cast<MeshNode*>(tree->child(0));
    EXPECT_EQ(kMeshNodeKind, m->kindTag());
    EXPECT_EQ(tree, m->root);
    EXPECT_EQ(2, m->keyCount());
    const MeshGeometry& g = m->geometry();
    EXPECT_EQ(Vector3(-3, 0, 0), g.positions[0]);
    EXPECT_EQ(Vector3(3, 0, 0), g.positions[1]);
    EXPECT_EQ(Vector3(-3, 3, 0), g.positions[2]);
    // Normals come from the triangles: the one triangle lies in z = 0 and winds to +z, while
    // vertex 3, used by no triangle, keeps a zero normal.
    for (int v = 0; v < 3; ++v) EXPECT_EQ(Vector3(0, 0, 1), g.normals[static_cast<std::size_t>(v)]) << v;
    EXPECT_EQ(Vector3(), g.normals[3]);
    EXPECT_NE(0u, m->vertexBuffer);
    EXPECT_NE(0u, m->indexBuffer);

    // The vertex buffer is planar: positions, normals, texture coordinates.
    std::vector<float> planar(4 * 9);
    // Four vertices of nine floats each: positions fill 0 to 11, normals 12 to 23 and texture
    // coordinates follow from 24, so planar[3] is x of vertex 1 and planar[14] the z of normal 0.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m->vertexBuffer);
    const float* mapped = static_cast<const float*>(glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_READ_ONLY_ARB));
    ASSERT_NE(nullptr, mapped);
    std::copy(mapped, mapped + planar.size(), planar.begin());
    glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    EXPECT_EQ(3.0f, planar[3]);       // x of vertex 1
    EXPECT_EQ(1.0f, planar[12 + 2]);  // z of normal 0
    EXPECT_EQ(0.0f, planar[24]);      // texture coordinates: zeros
    delete tree;
}

TEST_F(GlTest, DamagedModelIsReportedInOneLine) {
    // The first 100 bytes of the bird cut the model short, which the loader must answer with null
    // and a single line of output.
    std::vector<std::uint8_t> bytes(embeddedBirdModel(), embeddedBirdModel() + 100);
    StdoutCapture out;
    EXPECT_EQ(nullptr, loadBytes(bytes));
    const std::string text = out.text();
    EXPECT_EQ(0u, text.find("model damaged: "));
    EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n')) << text;
}

TEST_F(GlTest, VertexWithoutItsBoneKeepsNoInfluence) {
    ModelRecord root = record(kModelGroup, "R", 2);
    ModelRecord mesh = record(kModelMesh, "M", 2);
    // Setting skinBlock[0] makes the loader build a SkinnedMeshNode, as the kind check below
    // requires.
    mesh.skinBlock[0] = 1;
    mesh.scale = 1.0f;
    mesh.positions = {0, 0, 0, 127, 0, 0, 0, 127, 0};
    // One bone name per vertex; no node is named q, so vertex 1 gets no influence and the counts
    // read 1, 0, 1.
    mesh.boneNames = {'b', 'q', 'b'};
    mesh.indices = {0, 1, 2};
    ModelRecord bone = record(kModelBone, "b", 2);
    // Key 1 moves the bone by (0, 0, 2): half 0x4000 is 2.
    bone.keyHalves[12 + 11] = 0x4000;
    root.children.push_back(mesh);
    root.children.push_back(bone);

    SceneNode* tree = loadBytes(writeModel(root));
    ASSERT_NE(nullptr, tree);
    auto* m = static_cast<SkinnedMeshNode*>(tree->findByName("M"));
    ASSERT_EQ(kSkinnedMeshNodeKind, m->kindTag());
    const SkinData& skin = m->skinData();
    EXPECT_EQ(std::vector<int>({1, 0, 1}), skin.influenceCounts);
    EXPECT_EQ(tree->findByName("b"), skin.bones[0][0]);

    // Half way to key 1: the bone's vertices rise by 1, the orphan stays.
    tree->setKeyRange(0, 2);
    tree->setTime(0.5f);
    tree->update();
    const MeshGeometry& g = m->geometry();
    EXPECT_EQ(Vector3(0, 0, 1), g.skinnedPositions[0]);
    EXPECT_EQ(Vector3(1, 0, 0), g.skinnedPositions[1]);
    EXPECT_EQ(Vector3(0, 1, 1), g.skinnedPositions[2]);
    delete tree;
}

TEST_F(GlTest, BirdDrawsItsTrianglesAndSkinsItsWings) {
    const Matrix4 view;
    SceneNode* bird = loadBird(&view);
    ASSERT_NE(nullptr, bird);
    EXPECT_EQ("Scene Root", bird->name);
    SceneNode* body = bird->findByName("X");
    ASSERT_NE(nullptr, body);
    for (const char* bone : {"1", "2", "9", "A", "F"}) EXPECT_EQ(kBoneKind, bird->findByName(bone)->kindTag()) << bone;

    // Range 3..5 at time 0 plays key 3, the wings-up key; after clearDrawn every node is drawn
    // once.
    bird->setKeyRange(3, 5);
    bird->clearDrawn();
    bird->setTime(0.0f);
    bird->update();
    // draw returns a count: 378 for the whole bird, 274 of them from body X.
    EXPECT_EQ(378, bird->draw(Matrix4(), nullptr, nullptr, false));
    EXPECT_EQ(274, body->draw(Matrix4(), nullptr, nullptr, false));
    // Drawn once, skipped, or drawn again with `once`.
    bird->clearDrawn();
    // Passing body as the third argument leaves it out, so only the other 104 are counted.
    EXPECT_EQ(378 - 274, bird->draw(Matrix4(), nullptr, body, false));
    EXPECT_EQ(0, bird->draw(Matrix4(), nullptr, nullptr, true));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

    // Wings up at key 3, down at key 4: the right wing's tip lies above the
    // shoulder, then below it; the body at rest (key 0) keeps its shape.
    auto* wing = static_cast<SkinnedMeshNode*>(bird->findByName("Y"));
    const std::vector<Vector3>& rest = wing->geometry().positions;
    // The vertex with the greatest rest y is taken as the right wing's tip.
    std::size_t tip = 0;
    for (std::size_t v = 0; v < rest.size(); ++v) {
        if (rest[v].y > rest[tip].y) tip = v;
    }
    // Element 14 of D's key 0 matrix serves as the shoulder height that the tip's z is compared
    // with.
    const float shoulder = bird->findByName("D")->keys[0][14];
    bird->setTime(0.0f);
    bird->update();
    EXPECT_GT(wing->geometry().skinnedPositions[tip].z, shoulder + 8.0f);
    // Time 1 in the same range moves to key 4, wings down.
    bird->setTime(1.0f);
    bird->update();
    EXPECT_LT(wing->geometry().skinnedPositions[tip].z, shoulder - 5.0f);

    auto* skinnedBody = static_cast<SkinnedMeshNode*>(body);
    // Range 0..5 at time 0 lands exactly on key 0, the rest pose, so the skinned body must match
    // its rest positions within 0.01.
    bird->setKeyRange(0, 5);
    bird->setTime(0.0f);
    bird->update();
    for (std::size_t v = 0; v < skinnedBody->geometry().positions.size(); ++v) {
        const Vector3 d = skinnedBody->geometry().skinnedPositions[v] - skinnedBody->geometry().positions[v];
        EXPECT_LT(d.length(), 0.01f) << v;
    }
    delete bird;
}
