// The forest scene: its place in the timeline, its loading stage, and the
// drawing of its trees, planes and instances.
#include "demo/forestScene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "data/species/embeddedSpecies.h"
#include "demo/cueSheet.h"
#include "demo/landscapeScene.h"
#include "gl/passState.h"
#include "support/gl_fixture.h"

// Needs no GL context: advance only compares the clock's T with the cue, and hiding is one-way.
TEST(ForestScene, HiddenFromItsCueOn) {
    LandscapeScene landscape;
    ForestScene forest(landscape);
    forest.forestVisible = true;
    FrameClock clock;
    clock.T = 3.99f;
    forest.advance(clock);
    EXPECT_TRUE(forest.forestVisible);
    clock.T = cueTime(Cue::forestHidden);
    forest.advance(clock);
    EXPECT_FALSE(forest.forestVisible);
    clock.T = 3.0f;  // nothing shows it again
    forest.advance(clock);
    EXPECT_FALSE(forest.forestVisible);
    EXPECT_EQ(4.0f, cueTime(Cue::forestHidden));
}

// ---------------------------------------------------------------------------
// With GL: one forest for the suite (loading it captures over a hundred
// planes).

namespace {

// Every test shares the static landscape and scene, so a test that changes GL or scene state must
// put it back for the tests after it. The scene holds a reference to the landscape, which is why
// the landscape is made first here and reset last in teardown.
class ForestGlTest : public GlTest {
protected:
    static void SetUpTestSuite() {
        // A fatal failure here leaves grown false, so SetUp then fails every test instead of
        // letting it run on a missing scene.
        ASSERT_TRUE(ensureGlContext());
        landscape = std::make_unique<LandscapeScene>();
        scene = std::make_unique<ForestScene>(*landscape);
        // Setup's printed steps are kept for the progress test; the text is read while the capture
        // is still in scope.
        StdoutCapture out;
        grown = scene->setup(sun, nullptr, embeddedSpecies(), embeddedSpeciesSize());
        progress = out.text();
    }
    static void TearDownTestSuite() {
        scene.reset();
        landscape.reset();
    }

    void SetUp() override {
        GlTest::SetUp();
        // Runs after GlTest's own setup, so each test starts from the base fixture's context
        // state.
        ASSERT_TRUE(grown);
    }

    // Counts a pixel as lit when any of its R, G or B bytes is nonzero, stepping 4 bytes per RGBA
    // pixel; alpha is ignored, so the black clear with zero alpha counts as unlit.
    static int litPixels() {
        const std::vector<std::uint8_t> pixels = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
        int lit = 0;
        for (size_t i = 0; i < pixels.size(); i += 4) lit += (pixels[i] | pixels[i + 1] | pixels[i + 2]) ? 1 : 0;
        return lit;
    }
    // Looks at the tree from the side, 60 units each way.
    static void lookAtTree() {
        // The camera sits 300 units down the negative y axis, looking at the origin with z up. The
        // ortho box spans x -60..60 and height -20..100, with depth 1..1000, so a tree rooted at
        // the origin fills the frame.
        loadMatrices(orthoMatrix(-60, 60, -20, 100, 1, 1000),
                     viewTowards(Vector3(0, -300, 0), Vector3(0, 0, 0), Vector3(0, 0, 1)));
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    // From the forest's southern edge across it.
    static FrameView forestView() {
        // Looks along +y from y -2700 towards y -1581 and down from height 40 to the ground, with
        // a 60 degree square projection whose far plane is large enough that distant instances are
        // not clipped.
        FrameView view;
        view.cameraPosition = Vector3(-2198.0f, -2700.0f, 40.0f);
        view.viewMatrix = viewTowards(view.cameraPosition, Vector3(-2198.0f, -1581.0f, 0.0f), Vector3(0, 0, 1));
        view.projectionMatrix = perspectiveMatrix(60.0f, 1.0f, 1.0f, 10000000.0f);
        view.sunPosition = sun;
        return view;
    }

    static inline std::unique_ptr<LandscapeScene> landscape;
    static inline std::unique_ptr<ForestScene> scene;
    static inline bool grown = false;
    static inline std::string progress;
    // The same sun grows the forest in setup and lights every draw, so captured plane pictures and
    // live branches are shaded alike.
    static inline const Vector3 sun{10000.0f, -20000.0f, 30000.0f};
};

}  // namespace

// The exact text pins the order of the loading steps, including one plane-approximation step for
// each of the three levels.
TEST_F(ForestGlTest, SetupPrintsItsStepsAndMakesTheDrawingObjects) {
    EXPECT_EQ(
        "init branchmesh\ninit foliagemesh\nclear TextureList\npregenerate\ngenerate\n"
        "init planeapproximation0\ninit planeapproximation1\ninit planeapproximation2\n",
        progress);
    EXPECT_TRUE(scene->forestVisible);
    const ForestDrawing& drawing = scene->drawing;
    EXPECT_EQ(330, drawing.branchMesh.vertexCount);
    EXPECT_EQ(6, drawing.leafQuad.vertexCount);
    EXPECT_EQ(1u, drawing.leafTextures.textures.count());
    EXPECT_TRUE(scene->forest.leafPictures.empty());  // freed once uploaded
    // There is one picture per plane, each 128 pixels square, matching the 128 x 128 viewport the
    // capture test renders into.
    ASSERT_EQ(scene->forest.planeCount, drawing.planePictures.size());
    for (const PlanePicture& picture : drawing.planePictures) {
        EXPECT_NE(0u, picture.texture);
        EXPECT_NE(0u, picture.quadBuffer);
        EXPECT_EQ(128, picture.size);
    }
}

// Depth 0 draws nothing and returns 0, while -1 draws the whole tree. The return is a count of
// what was drawn, pinned here as the total 7855 + 6048.
TEST_F(ForestGlTest, DrawTreeDrawsEveryPartOrNothingAtDepthZero) {
    lookAtTree();
    EXPECT_EQ(0, drawTree(scene->drawing, scene->forest.trees[0], sun, identityMatrix4, 0, 0));
    EXPECT_EQ(0, litPixels());
    EXPECT_EQ(7855 + 6048, drawTree(scene->drawing, scene->forest.trees[0], sun, identityMatrix4, -1, 0));
    EXPECT_GT(litPixels(), 2000);
    // drawTree leaves its shader program bound, so it is unbound before the next test.
    glUseProgramObjectARB(0);
}

// Each level draws six times the quads of the level above: 3, 18, then 108.
TEST_F(ForestGlTest, PlanesPerLevelShowTheTree) {
    ForestDrawing& drawing = scene->drawing;
    const TreePartNode& tree = scene->forest.trees[0];
    lookAtTree();
    drawing.planeProgram.bind();
    EXPECT_EQ(3, drawPlaneApproximations(drawing, tree, drawing.planeProgram, 0, 0));
    EXPECT_EQ(18, drawPlaneApproximations(drawing, tree, drawing.planeProgram, 1, 0));
    EXPECT_EQ(108, drawPlaneApproximations(drawing, tree, drawing.planeProgram, 2, 0));
    drawing.planeProgram.unbind();
    // The planes show the tree from afar.
    EXPECT_GT(litPixels(), 1000);
    // The plane program leaves texture units in use; other tests expect dirtyTextureUnits() to be
    // zero after their own drawing.
    releaseTextureUnits(1);
}

TEST_F(ForestGlTest, PlaneBatchDrawsWhatThePlanesDraw) {
    // The batch of each level shows the same quads with the same pictures,
    // pixel for pixel, in one draw call.
    ForestDrawing& drawing = scene->drawing;
    // The outer index is the tree and the inner one the level. Only tree 0 is compared, one level
    // at a time.
    ASSERT_EQ(4u, drawing.planeBatches.size());
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        lookAtTree();
        drawing.planeProgram.bind();
        // The per-plane quad count becomes the expected size of that level's batch, and its pixels
        // become the reference for the batched draw.
        const int quads = drawPlaneApproximations(drawing, scene->forest.trees[0], drawing.planeProgram, level, 0);
        drawing.planeProgram.unbind();
        releaseTextureUnits(1);
        const std::vector<std::uint8_t> one = readPixels(0, 0, kGlTestWidth, kGlTestHeight);

        lookAtTree();
        const PlaneBatch& batch = drawing.planeBatches[0][static_cast<size_t>(level)];
        EXPECT_EQ(static_cast<size_t>(quads), batch.pictures.size());
        // A batch is always one draw call, however many pictures it holds.
        EXPECT_EQ(1, drawPlaneBatch(drawing, batch));
        const std::vector<std::uint8_t> batched = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
        EXPECT_TRUE(one == batched);
    }
    EXPECT_TRUE(drawing.planeBatches[1][0].pictures.empty());  // trees 1..3 are not grown
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(0, dirtyTextureUnits());
    // Face culling is switched off here so it is not left on for the tests that follow.
    glDisable(GL_CULL_FACE);
}

TEST_F(ForestGlTest, BatchHeldOverSeveralTreesDrawsWhatSeparateBatchesDraw) {
    // Far trees share their batch: bound once, drawn with each tree's
    // modelview, the same pixels as binding it for every tree; leaving puts
    // the state back.
    ForestDrawing& drawing = scene->drawing;
    // The level-0 batch of tree 0 is used, which must be drawable for the comparison to mean
    // anything.
    const PlaneBatch& batch = drawing.planeBatches[0][0];
    ASSERT_TRUE(planeBatchDrawable(drawing, batch));
    const Matrix4 places[3] = {Matrix4::translation(Vector3(-30, 0, 0)), Matrix4::translation(Vector3(25, 40, 5)),
                               Matrix4::translation(Vector3(0, -60, -10))};
    const Matrix4 view = viewTowards(Vector3(0, -300, 0), Vector3(0, 0, 0), Vector3(0, 0, 1));
    lookAtTree();
    for (const Matrix4& place : places) {
        // The modelview is loaded before each draw, both apart and while the binding is held, so
        // the binding must read the current modelview at draw time rather than keep the one it was
        // made with.
        loadModelview(view * place);
        EXPECT_EQ(1, drawPlaneBatch(drawing, batch));
    }
    const std::vector<std::uint8_t> apart = readPixels(0, 0, kGlTestWidth, kGlTestHeight);

    lookAtTree();
    {
        // The binding lives only in this block; its destruction is what must unbind the program,
        // the array buffer and the vertex array checked below.
        const PlaneBatchBinding binding(drawing, batch);
        EXPECT_TRUE(binding.holds(batch));
        // holds tells batches apart, so a caller can tell whether the binding it holds fits the
        // batch it needs next.
        EXPECT_FALSE(binding.holds(drawing.planeBatches[0][1]));
        for (const Matrix4& place : places) {
            loadModelview(view * place);
            EXPECT_EQ(1, binding.draw());
        }
    }
    const std::vector<std::uint8_t> held = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    EXPECT_GT(litPixels(), 1000);
    EXPECT_TRUE(apart == held);
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
    EXPECT_EQ(0, dirtyTextureUnits());
    GLint program = -1, buffer = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING_ARB, &buffer);
    EXPECT_EQ(0, program);
    EXPECT_EQ(0, buffer);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    // The modelview is put back to identity so that later tests drawing without lookAtTree start
    // from it.
    loadModelview(identityMatrix4);
}

TEST_F(ForestGlTest, CapturesSkipOnlyThePartsOutsideTheCameraBox) {
    // A capture draws only the branches and leaf clusters that reach into
    // its camera's box, about half of the subtree, and the picture is the
    // same as with every part drawn.
    ForestDrawing& drawing = scene->drawing;
    const TreePartNode& tree = scene->forest.trees[0];
    const TreePartNode* level2 = nullptr;
    // Takes the first grandchild of the root; level2 is set only once, so later grandchildren do
    // not replace it.
    forEachChild(tree, [&](const TreePartNode& one) {
        forEachChild(one, [&](const TreePartNode& two) {
            if (!level2) level2 = &two;
        });
    });
    ASSERT_NE(nullptr, level2);
    ASSERT_TRUE(level2->planes);
    const std::pair<const TreePartNode*, const PlaneApproximation*> captures[] = {
        {&tree, &tree.planes[0]}, {&tree, &tree.planes[2]}, {level2, &level2->planes[1]}};
    for (const auto& [part, plane] : captures) {
        const CaptureBox box = captureBox(*plane);
        // The box is half the plane's extent each way, with a depth range of 0.1 to 200.
        EXPECT_EQ(plane->extent * 0.5f, box.half);
        EXPECT_EQ(0.1f, box.nearDistance);
        EXPECT_EQ(200.0f, box.farDistance);
        int drawn[2] = {0, 0};
        std::vector<std::uint8_t> pictures[2];
        for (int boxed = 0; boxed < 2; ++boxed) {
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            // The pass is made inside the loop, so depth testing comes back at the end of each of
            // the two draws.
            ScopedPass pass(defaultPassState.withoutDepthTest(), 1);
            loadMatrices(planeProjectionMatrix(*plane), planeViewMatrix(*plane));
            // The viewport matches the 128-pixel plane pictures during capture and is restored to
            // the test size right after the read.
            glViewport(0, 0, 128, 128);
            const CaptureBox* only = boxed ? &box : nullptr;
            // With only null every part is drawn; with the box, parts outside it are skipped.
            drawn[boxed] = drawTreeBranches(drawing, *part, sun, identityMatrix4, -1, 0, true, only) +
                           drawTreeLeaves(drawing, *part, sun, identityMatrix4, -1, 0, only);
            pictures[boxed] = readPixels(0, 0, 128, 128);
            glViewport(0, 0, kGlTestWidth, kGlTestHeight);
        }
        // Integer bounds: if all parts draw 1000, the boxed count must fall strictly between 250
        // and 750.
        EXPECT_LT(drawn[1], drawn[0] * 3 / 4);
        EXPECT_GT(drawn[1], drawn[0] / 4);
        EXPECT_TRUE(pictures[0] == pictures[1]);
        int lit = 0;
        // Counting starts at byte 3, so only alpha is read: the clear leaves alpha 0, and any
        // covered texel counts.
        for (std::size_t i = 3; i < pictures[1].size(); i += 4) lit += pictures[1][i] ? 1 : 0;
        EXPECT_GT(lit, 1000);
    }
    loadModelview(identityMatrix4);
}

// Uses a second forest so that its setup runs with the caller's state deliberately set to values
// that differ from the defaults.
TEST_F(ForestGlTest, CapturesKeepTheCallersViewportMatricesAndClearColour) {
    // A forest of its own, captured with a viewport and clear colour set.
    LandscapeScene otherLandscape;
    ForestScene other(otherLandscape);
    glViewport(10, 20, 200, 150);
    glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
    loadModelview(Matrix4::translation(Vector3(1, 2, 3)));
    {
        StdoutCapture out;
        ASSERT_TRUE(other.setup(sun, nullptr, embeddedSpecies(), embeddedSpeciesSize()));
    }
    GLint after[4];
    glGetIntegerv(GL_VIEWPORT, after);
    EXPECT_EQ(10, after[0]);
    EXPECT_EQ(20, after[1]);
    EXPECT_EQ(200, after[2]);
    EXPECT_EQ(150, after[3]);
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(0.25f, clear[0]);
    GLfloat modelview[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, modelview);
    // Element 14 of the column-major modelview is the z translation, the 3 loaded above.
    EXPECT_EQ(3.0f, modelview[14]);
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
    // The same tree gives the same pictures.
    for (size_t i : {size_t{0}, size_t{64}, other.drawing.planePictures.size() - 1}) {
        glBindTexture(GL_TEXTURE_2D, other.drawing.planePictures[i].texture);
        std::vector<std::uint8_t> a(128 * 128 * 4), b(128 * 128 * 4);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, a.data());
        glBindTexture(GL_TEXTURE_2D, scene->drawing.planePictures[i].texture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, b.data());
        EXPECT_TRUE(a == b) << i;
    }
    // Puts back the texture binding, viewport, clear colour and modelview changed above, for the
    // tests that follow.
    glBindTexture(GL_TEXTURE_2D, 0);
    glViewport(0, 0, kGlTestWidth, kGlTestHeight);
    glClearColor(0, 0, 0, 0);
    loadModelview(identityMatrix4);
}

TEST_F(ForestGlTest, ForestPassDrawsLevelsAndLeavesTheDefaultState) {
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene->draw(forestView());
    const ForestDrawStats stats = scene->lastDraw;
    EXPECT_GT(stats.instances, 50);
    // More draw calls than instances: each instance costs more than a single draw.
    EXPECT_GT(stats.drawCalls, stats.instances);
    EXPECT_GT(litPixels(), 5000);
    // The pass must end in the default pass state, with no dirty texture units, no bound array
    // texture and no program.
    EXPECT_EQ(defaultPassState, currentPassState());
    EXPECT_EQ(0, dirtyTextureUnits());
    GLint arrayTexture = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY_EXT, &arrayTexture);
    EXPECT_EQ(0, arrayTexture);
    GLint program = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    EXPECT_EQ(0, program);
}

TEST_F(ForestGlTest, ForestPassDrawsWhatEachTreeDrawnOnItsOwnDraws) {
    // The pass draws trees of level 1 in runs (the branches of the run, then
    // its planes) and leaves out trees whose drawn parts lie outside the view. Drawn one by
    // one instead, nearest first, each as drawTree and its level's planes,
    // every tree the root's sphere keeps gives the same pixels.
    const FrameView view = forestView();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene->draw(view);
    const ForestDrawStats pass = scene->lastDraw;
    const std::vector<std::uint8_t> drawnByPass = readPixels(0, 0, kGlTestWidth, kGlTestHeight);

    Forest& forest = scene->forest;
    ForestDrawing& drawing = scene->drawing;
    // Copies only the instance count, trees and matrices, so the selection below sees just each
    // root's sphere and keeps trees the pass itself drops.
    Forest sphereOnly;  // the instances without their trees' boxes
    sphereOnly.instanceCount = forest.instanceCount;
    sphereOnly.instanceTree = forest.instanceTree;
    sphereOnly.instanceMatrices = forest.instanceMatrices;
    std::vector<ForestDraw> draws;
    selectForestInstances(sphereOnly, Frustum(identityMatrix4, view.viewMatrix, view.projectionMatrix),
                          view.cameraPosition, kForestViewDetail, draws);
    auto distance2 = [&](const ForestDraw& d) {
        const Matrix4& m = forest.instanceMatrices[d.instance];
        return (Vector3(m[12], m[13], m[14]) - view.cameraPosition).lengthSquared();
    };
    // A stable sort keeps instances at equal distance in selection order, so the reference drawing
    // is the same each run.
    std::stable_sort(draws.begin(), draws.end(),
                     [&](const ForestDraw& a, const ForestDraw& b) { return distance2(a) < distance2(b); });
    int levels[3] = {0, 0, 0};
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    {
        ScopedPass state(defaultPassState, 1);
        loadProjection(view.projectionMatrix);
        for (const ForestDraw& d : draws) {
            const Matrix4& m = forest.instanceMatrices[d.instance];
            loadModelview(view.viewMatrix * m);
            // Every instance is drawn with tree 0 and its batches, the only tree grown; the
            // instance matrix goes in as the model matrix for lighting.
            drawTree(drawing, forest.trees[0], sun, m, d.level, 0);
            drawPlaneBatch(drawing, drawing.planeBatches[0][static_cast<size_t>(d.level)]);
            ++levels[d.level];
        }
    }
    const std::vector<std::uint8_t> drawnOneByOne = readPixels(0, 0, kGlTestWidth, kGlTestHeight);

    // The view holds trees of every level, and some only their spheres reach.
    EXPECT_GT(levels[0], 0);
    EXPECT_GT(levels[1], 1);
    EXPECT_GT(levels[2], 1);
    // The pass keeps fewer instances than sphere-only selection: the trees it left out covered no
    // pixels.
    EXPECT_LT(pass.instances, static_cast<int>(draws.size()));
    EXPECT_TRUE(drawnByPass == drawnOneByOne);
    EXPECT_EQ(defaultPassState, currentPassState());
    EXPECT_EQ(0, dirtyTextureUnits());
}

TEST_F(ForestGlTest, WithoutBatchesEachPlaneIsItsOwnQuadAndThePictureStaysTheSame) {
    // This driver offers texture arrays: the batched path is in use.
    ForestDrawing& drawing = scene->drawing;
    // Only meaningful where the batched path is active, so the test stops if the driver lacks
    // texture arrays.
    ASSERT_TRUE(drawing.planeBatchesUsable);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene->draw(forestView());
    const ForestDrawStats batched = scene->lastDraw;
    const std::vector<std::uint8_t> withBatches = readPixels(0, 0, kGlTestWidth, kGlTestHeight);

    // As on a driver without them: one draw per plane, the same pixels.
    drawing.planeBatchesUsable = false;
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    scene->draw(forestView());
    const ForestDrawStats perPlane = scene->lastDraw;
    const std::vector<std::uint8_t> withoutBatches = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    // The flag is restored right after drawing, before any check runs, so the shared scene goes
    // back to batching whatever the results.
    drawing.planeBatchesUsable = true;

    EXPECT_EQ(batched.instances, perPlane.instances);
    EXPECT_GT(perPlane.drawCalls, batched.drawCalls);
    EXPECT_TRUE(withBatches == withoutBatches);
    EXPECT_EQ(defaultPassState, currentPassState());
    EXPECT_EQ(0, dirtyTextureUnits());
}

TEST_F(ForestGlTest, DamagedSpeciesLeavesNoForest) {
    LandscapeScene otherLandscape;
    ForestScene broken(otherLandscape);
    // Only the first 100 bytes are kept, which setup must reject.
    std::vector<unsigned char> bytes(embeddedSpecies(), embeddedSpecies() + 100);
    StdoutCapture out;
    EXPECT_FALSE(broken.setup(sun, nullptr, bytes.data(), bytes.size()));
    EXPECT_NE(std::string::npos, out.text().find("tree species damaged"));
    EXPECT_EQ(0u, broken.forest.instanceCount);
    EXPECT_FALSE(broken.forestVisible);
    // A forest whose setup failed must still draw, selecting no instances.
    const ForestDrawStats stats = drawForest(broken.forest, broken.drawing, forestView(), kForestViewDetail);
    EXPECT_EQ(0, stats.instances);
}
