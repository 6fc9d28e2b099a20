// The forest's meshes, level of detail, plane approximations and drawing.

#include <gtest/gtest.h>

#include <memory>

#include "data/species/embeddedSpecies.h"
#include "forest/forest.h"
#include "forest/planeApproximation.h"
#include "forest/treeGenerator.h"
#include "gl/passState.h"
#include "support/gl_fixture.h"

// ---------------------------------------------------------------------------
// Without GL

TEST(ForestMeshes, TubeAndLeafQuadVertexCounts) {
    struct Case {
        int segments, sides, vertices;
    };
    // Each vertex takes 8 floats, so 330 vertices fill 2640.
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
        // Offset 2 is position z and offset 5 is normal z.
        EXPECT_EQ(0.0f, tube.vertices[static_cast<size_t>(8 * i + 2)]);
        EXPECT_EQ(-1.0f, tube.vertices[static_cast<size_t>(8 * i + 5)]);
        EXPECT_EQ(1.0f, tube.vertices[static_cast<size_t>(8 * (15 + i) + 2)]);
    }

    const std::vector<LitTexturedVertex> quad = leafQuadVertices();
    ASSERT_EQ(6u, quad.size());
    for (const LitTexturedVertex& v : quad) {
        // Positions span -0.5 to 0.5, so adding 0.5 maps them onto texture coordinates 0 to 1.
        EXPECT_EQ(v.position.x + 0.5f, v.u);
        EXPECT_EQ(v.position.y + 0.5f, v.v);
        EXPECT_EQ(Vector3(0, 0, 1), v.normal);
    }
}

TEST(ForestLevel, LevelRuleOfTheMainViewAndTheShadows) {
    struct Case {
        float d2, a;
        int forced;
        float scale;
        int maxLevel, minLevel, level;
    };
    // Levels are clamped between minLevel and maxLevel. The test puts the step from 2 to 1 at d2 =
    // 100000. d2 above a² (1e6 here) gives 0, even when a level is forced.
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
        EXPECT_EQ(c.level, forestLevel(c.d2, c.a, c.forced, c.scale, c.maxLevel, c.minLevel)) << c.d2;
    }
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
    // The projection is 60 degrees high at 4:3, so the horizontal half angle has tangent 0.770. At
    // y 2000 that puts instance 3 at x 1540, on the right plane, 2524 away.
    const Matrix4 view = viewTowards(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(0, 0, 1));
    const Matrix4 projection = perspectiveMatrix(60.0f, 4.0f / 3.0f, 1.0f, 10000000.0f);
    const Frustum frustum(identityMatrix4, view, projection);

    std::vector<ForestDraw> draws;
    // Instance 0 is wholly inside at level 2, and instance 3 gets level 0 beyond the 1000 detail
    // distance. Instance 1 is behind the camera and instance 2 beyond the 100000 far distance, so
    // neither is drawn.
    selectForestInstances(forest, frustum, Vector3(), 1000, 100000, false, -1, 200000, 2, 1, draws);
    ASSERT_EQ(2u, draws.size());
    EXPECT_EQ(0u, draws[0].instance);
    EXPECT_EQ(2, draws[0].level);
    EXPECT_EQ(3u, draws[1].instance);
    EXPECT_EQ(0, draws[1].level);
    EXPECT_EQ(1, forest.instanceInside[0]);
    EXPECT_EQ(0, forest.instanceInside[1]);

    // A later slice skips what an earlier one held wholly.
    selectForestInstances(forest, frustum, Vector3(), 1000, 100000, true, -1, 200000, 2, 1, draws);
    ASSERT_EQ(1u, draws.size());
    EXPECT_EQ(3u, draws[0].instance);
}

// ---------------------------------------------------------------------------
// With GL: one forest for the suite (loading it captures hundreds of planes).

namespace {

class ForestGlTest : public GlTest {
protected:
    // The forest is grown once for the suite, with stdout captured as progress. A failed ASSERT
    // here only leaves this function, so SetUp checks grown before each test.
    static void SetUpTestSuite() {
        ASSERT_TRUE(ensureGlContext());
        forest = std::make_unique<Forest>();
        StdoutCapture out;
        grown = setupForest(*forest, sun, nullptr, embeddedSpecies(), embeddedSpeciesSize());
        progress = out.text();
    }
    static void TearDownTestSuite() { forest.reset(); }

    void SetUp() override {
        GlTest::SetUp();
        ASSERT_TRUE(grown);
    }

    static int litPixels() {
        const std::vector<std::uint8_t> pixels = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
        int lit = 0;
        // Counts RGBA pixels with any non-zero colour channel.
        for (size_t i = 0; i < pixels.size(); i += 4) lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) ? 1 : 0;
        return lit;
    }
    // Looks at the tree from the side, 60 units each way.
    static void lookAtTree() {
        glMatrixMode(GL_PROJECTION);
        // An orthographic box 120 wide and 120 high, seen from y -300 toward the origin with +z
        // up.
        glLoadMatrixf(orthoMatrix(-60, 60, -20, 100, 1, 1000).data());
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(viewTowards(Vector3(0, -300, 0), Vector3(0, 0, 0), Vector3(0, 0, 1)).data());
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    static inline std::unique_ptr<Forest> forest;
    static inline bool grown = false;
    static inline std::string progress;
    static inline const Vector3 sun{10000.0f, -20000.0f, 30000.0f};
};

}  // namespace

TEST_F(ForestGlTest, SetupPrintsItsStepsAndPlacesTheInstances) {
    EXPECT_EQ(
        "init branchmesh\ninit foliagemesh\nclear TextureList\npregenerate\ngenerate\n"
        "init planeapproximation0\ninit planeapproximation1\ninit planeapproximation2\n",
        progress);
    EXPECT_EQ(330, branchMesh().vertexCount);
    EXPECT_EQ(6, leafQuad().vertexCount);
    ASSERT_EQ(1200u, forest->instanceCount);
    for (const Matrix4& m : forest->instanceMatrices) {
        // Instances fill a 4000 by 2000 box, x -4198 to -198 and y -2581 to -581.
        EXPECT_GE(m[12], -4198.0f);
        EXPECT_LE(m[12], -198.0f);
        EXPECT_GE(m[13], -2581.0f);
        EXPECT_LE(m[13], -581.0f);
        EXPECT_EQ(0.0f, m[14]);  // no terrain given
    }
    EXPECT_EQ(1u, textureList().textures.count());
    EXPECT_NE(nullptr, forest->trees[0].planes.get());
    // The leaf level knows its texture.
    const SpeciesNode* level = &forest->species[0];
    while (level->firstChild) level = static_cast<const SpeciesNode*>(level->firstChild->child);
    // Follows first children down to the leaf level.
    EXPECT_EQ(0, level->payload().textureIndex);
}

TEST_F(ForestGlTest, DrawTreeDrawsEveryPartOrNothingAtDepthZero) {
    lookAtTree();
    // Depth 0 draws no part; depth -1 draws them all, 7855 + 6048 counted.
    EXPECT_EQ(0, drawTree(forest->trees[0], sun, identityMatrix4, 0, 0));
    EXPECT_EQ(0, litPixels());
    EXPECT_EQ(7855 + 6048, drawTree(forest->trees[0], sun, identityMatrix4, -1, 0));
    EXPECT_GT(litPixels(), 2000);
    glUseProgramObjectARB(0);
}

TEST_F(ForestGlTest, PlanesPerLevelAndNoneMadeTwice) {
    TreePartNode& tree = forest->trees[0];
    const PlaneApproximation* rootPlanes = tree.planes.get();
    const TreePartNode& first = *static_cast<const TreePartNode*>(tree.firstChild->child);
    const PlaneApproximation* childPlanes = first.planes.get();
    ASSERT_NE(nullptr, childPlanes);
    const GLuint texture = childPlanes[0].texture;
    // Planes already made must be kept: same pointers, same texture, size 128.
    for (int level = 0; level < 3; ++level) makePlaneApproximations(tree, sun, level, 0);
    EXPECT_EQ(rootPlanes, tree.planes.get());
    EXPECT_EQ(childPlanes, first.planes.get());
    EXPECT_EQ(texture, first.planes[0].texture);
    EXPECT_EQ(128, first.planes[0].size);

    lookAtTree();
    planeProgram().bind();
    // Quads per level grow sixfold: 3, 18, 108.
    EXPECT_EQ(3, drawPlaneApproximations(tree, planeProgram(), 0, 0));
    EXPECT_EQ(18, drawPlaneApproximations(tree, planeProgram(), 1, 0));
    EXPECT_EQ(108, drawPlaneApproximations(tree, planeProgram(), 2, 0));
    planeProgram().unbind();
    // The level-0 planes show the tree from afar.
    EXPECT_GT(litPixels(), 1000);
    releaseTextureUnits(1);
}

TEST_F(ForestGlTest, PlaneBatchDrawsWhatThePlanesDraw) {
    // The batch of each level shows the same quads with the same pictures,
    // pixel for pixel, in one draw call.
    ASSERT_EQ(4u, forest->planeBatches.size());
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        lookAtTree();
        planeProgram().bind();
        // The per-plane drawing is the reference each level's batch must match pixel for pixel.
        const int quads = drawPlaneApproximations(forest->trees[0], planeProgram(), level, 0);
        planeProgram().unbind();
        releaseTextureUnits(1);
        const std::vector<std::uint8_t> one = readPixels(0, 0, kGlTestWidth, kGlTestHeight);

        lookAtTree();
        const Forest::PlaneBatch& batch = forest->planeBatches[0][static_cast<size_t>(level)];
        EXPECT_EQ(static_cast<size_t>(quads), batch.textures.size());
        EXPECT_EQ(1, drawPlaneBatch(batch));
        const std::vector<std::uint8_t> batched = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
        EXPECT_TRUE(one == batched);
    }
    // There are four batch lists, but only tree 0 is grown.
    EXPECT_TRUE(forest->planeBatches[1][0].textures.empty());  // trees 1..3 are not grown
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(0, dirtyTextureUnits());
    glDisable(GL_CULL_FACE);
}

TEST_F(ForestGlTest, CaptureLeavesTheViewportAsItWas) {
    glViewport(10, 20, 200, 150);
    PlaneApproximation plane;
    setupPlane(plane, Vector3(0, 0, 30), Vector3(0, 1, 0), 60.0f, 100.0f, 128);
    Matrix4 view, projection;
    // beginCapture sets the viewport to the plane's 128 size, and captureToTexture must restore
    // the one set before.
    beginCapture(plane, view, projection);
    GLint during[4];
    glGetIntegerv(GL_VIEWPORT, during);
    EXPECT_EQ(128, during[2]);
    drawTree(forest->trees[0], sun, identityMatrix4, -1, 0);
    captureToTexture(plane);
    GLint after[4];
    glGetIntegerv(GL_VIEWPORT, after);
    EXPECT_EQ(10, after[0]);
    EXPECT_EQ(20, after[1]);
    EXPECT_EQ(200, after[2]);
    EXPECT_EQ(150, after[3]);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
    glViewport(0, 0, kGlTestWidth, kGlTestHeight);
}

TEST_F(ForestGlTest, PlaneUpAvoidsTheDirection) {
    PlaneApproximation plane;
    setupPlane(plane, Vector3(), Vector3(1, 0, 0), 10.0f, 100.0f, 128);
    // With direction +x, up becomes +y and right stays perpendicular to the direction.
    EXPECT_EQ(Vector3(0, 1, 0), plane.up);
    EXPECT_EQ(0.0f, dot(plane.right, plane.direction));
}

TEST_F(ForestGlTest, ForestPassDrawsLevelsAndLeavesTheDefaultState) {
    // From the forest's southern edge across it.
    const Vector3 eye(-2198.0f, -2700.0f, 40.0f);
    const Matrix4 view = viewTowards(eye, Vector3(-2198.0f, -1581.0f, 0.0f), Vector3(0, 0, 1));
    const Matrix4 projection = perspectiveMatrix(60.0f, 1.0f, 1.0f, 10000000.0f);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    ForestDrawStats stats;
    {
        ScopedPass pass(defaultPassState, 1);
        stats = drawForest(*forest, view, projection, sun, eye, 1000, 100000, false, -1, 200000, 2, 1);
    }
    EXPECT_GT(stats.instances, 50);
    // Each drawn instance takes more than one draw call. After the pass, the default state,
    // texture units, array texture and program must be restored.
    EXPECT_GT(stats.drawCalls, stats.instances);
    EXPECT_GT(litPixels(), 5000);
    EXPECT_EQ(defaultPassState, currentPassState());
    EXPECT_EQ(0, dirtyTextureUnits());
    GLint arrayTexture = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY_EXT, &arrayTexture);
    EXPECT_EQ(0, arrayTexture);
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(0, program);
}

TEST_F(ForestGlTest, DamagedSpeciesLeavesNoForest) {
    Forest broken;
    // Only the first 100 bytes, so setup reports damage and builds no instances; drawing then
    // selects none.
    std::vector<unsigned char> bytes(embeddedSpecies(), embeddedSpecies() + 100);
    StdoutCapture out;
    EXPECT_FALSE(setupForest(broken, sun, nullptr, bytes.data(), bytes.size()));
    EXPECT_NE(std::string::npos, out.text().find("tree species damaged"));
    EXPECT_EQ(0u, broken.instanceCount);
    const ForestDrawStats stats = drawForest(broken, identityMatrix4, identityMatrix4, sun, Vector3(), 1000, 100000,
                                             false, -1, 200000, 2, 1);
    EXPECT_EQ(0, stats.instances);
}
