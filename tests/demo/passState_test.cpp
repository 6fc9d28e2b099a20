// Every pass of a frame leaves the default GL state behind, whatever ran
// before it: passes drawn in different orders, state checked after each. The
// draw routines inside a pass leave the state the pass declared.
#include "gl/passState.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "demo/demo.h"
#include "render/lightning.h"
#include "render/mesh.h"
#include "scene/landscapePasses.h"
#include "support/gl_fixture.h"

namespace {

// Three quarters of the window's height: 192 of 256 rows.
constexpr int bandHeight = kGlTestHeight * 3 / 4;

// One Demo is loaded once and brought to a storm moment for every test of the suite; tests that
// update it move its time for the tests after them.
class PassStateTest : public GlTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(ensureGlContext());
        demo = new Demo();
        demo->liveSound = false;
        for (int stage = 0; stage < Demo::stageCount; ++stage) demo->loadStage(kGlTestWidth, bandHeight, stage);
        // A moment of the storm with a strike shown, so that every pass draws
        // (ten frames a second are enough to get there).
        for (int k = 0; k <= 10 * 90; ++k) {
            // Up to 901 updates, one every tenth of a second from 0 to 90 seconds; the loop stops
            // at the first frame past 64 seconds that shows a strike, and if none comes the strike
            // assertion below fails.
            demo->update(static_cast<float>(k) / 10.0f);
            if (k > 10 * 64 && demo->lightning.strike.strikeActive) break;
        }
    }
    static void TearDownTestSuite() {
        // Its GL objects die with the test process's context.
        demo = nullptr;
    }
    static Demo* demo;
};
Demo* PassStateTest::demo = nullptr;

// The fixed-function matrix `which` (GL_PROJECTION_MATRIX, ...) as it is now.
Matrix4 glMatrix(GLenum which) {
    // glGetFloatv fills all 16 floats in GL's column-major order.
    Matrix4 m;
    glGetFloatv(which, m.data());
    return m;
}

// Compares the pass state, the matrix state and the texture units with the defaults; `after` names
// the step in any failure.
void expectDefaultState(const char* after) {
    EXPECT_EQ(defaultPassState, currentPassState()) << "after " << after;
    EXPECT_EQ(defaultMatrixState, currentMatrixState()) << "after " << after;
    EXPECT_EQ(0, dirtyTextureUnits()) << "after " << after;
}

}  // namespace

TEST_F(PassStateTest, ApplyAndReadBackAgree) {
    // A state far from the default: no depth test, no depth writes, and blending by GL_ZERO and
    // GL_SRC_ALPHA.
    const PassState odd = defaultPassState.withoutDepthTest().withoutDepthWrite().withBlend(GL_ZERO, GL_SRC_ALPHA);
    // Clean units first, so that only what happens inside the scoped pass could leave a unit
    // dirty.
    releaseTextureUnits(8);
    applyPassState(odd);
    EXPECT_EQ(odd, currentPassState());
    {
        // The scoped pass turns on additive blending; inside it, unit 1 is given a 2D texture,
        // which leaving the scope must undo along with the blend.
        ScopedPass pass(defaultPassState.withBlend(GL_ONE, GL_ONE), 2);
        EXPECT_TRUE(glIsEnabled(GL_BLEND));
        glActiveTextureARB(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, 1);
    }
    expectDefaultState("a scoped pass");
}

TEST_F(PassStateTest, EveryPassLeavesTheDefaultInAnyOrder) {
    ASSERT_TRUE(demo->lightning.strike.strikeActive) << "the storm moment shows a strike";
    // The passes in their own order, 0 to scenePassCount - 1.
    std::vector<int> order(Demo::scenePassCount);
    for (int i = 0; i < Demo::scenePassCount; ++i) order[static_cast<std::size_t>(i)] = i;

    // In order, reversed, odd passes before even ones, and rotated by half.
    std::vector<int> oddsFirst, rotated;
    // With five passes, for example, oddsFirst is 1, 3, 0, 2, 4 and rotated is 2, 3, 4, 0, 1.
    for (int i = 1; i < Demo::scenePassCount; i += 2) oddsFirst.push_back(i);
    for (int i = 0; i < Demo::scenePassCount; i += 2) oddsFirst.push_back(i);
    for (int i = 0; i < Demo::scenePassCount; ++i)
        rotated.push_back((i + Demo::scenePassCount / 2) % Demo::scenePassCount);
    const std::vector<std::vector<int>> orders = {order, std::vector<int>(order.rbegin(), order.rend()), oddsFirst,
                                                  rotated};
    for (const std::vector<int>& o : orders) {
        // Start from state a careless pass could have left, on clean units.
        releaseTextureUnits(8);
        // No depth test, additive blending and culling on: each pass must set what it needs rather
        // than count on the default.
        applyPassState(defaultPassState.withoutDepthTest().withBlend(GL_ONE, GL_ONE));
        glEnable(GL_CULL_FACE);
        for (int i : o) {
            const Demo::Pass& pass = Demo::scenePasses[i];
            pass.draw(*demo);
            expectDefaultState(pass.name);
        }
        // The overlay runs after the scene passes and is checked on its own.
        demo->overlay.draw(demo->frameView());
        expectDefaultState("overlay");
    }
}

TEST_F(PassStateTest, ScopedChangesPutBackWhatTheyFound) {
    // Runs once with alpha testing and culling off and once with them on, so each scoped change
    // must restore the value it found in either case.
    for (bool found : {false, true}) {
        PassState start = defaultPassState;
        start.cullFace = found;
        // GL_FRONT differs from the GL_BACK the scoped culling sets, so a restore that only reset
        // the mode to its default would be caught.
        start.cullMode = GL_FRONT;
        start.alphaTest = found;
        applyPassState(start);
        {
            const ScopedCapability cutOut(GL_ALPHA_TEST, !found);
            EXPECT_EQ(!found, glIsEnabled(GL_ALPHA_TEST) == GL_TRUE);
            const ScopedCulling culling(GL_BACK);
            EXPECT_TRUE(glIsEnabled(GL_CULL_FACE));
            // Declared after the other two, it is destroyed first; the matrices loaded and the
            // texture matrix selected inside it must both be undone.
            const ScopedMatrices matrices;
            loadMatrices(Matrix4::scale(Vector3(2.0f, 2.0f, 2.0f)), Matrix4::scale(Vector3(3.0f, 3.0f, 3.0f)));
            glMatrixMode(GL_TEXTURE);
        }
        EXPECT_EQ(start, currentPassState()) << "found " << found;
        EXPECT_EQ(defaultMatrixState, currentMatrixState()) << "found " << found;
        // Both loaded scales have their first element at 2 or 3, so reading those values back
        // would mean the caller's matrices were not restored.
        EXPECT_NE(2.0f, glMatrix(GL_PROJECTION_MATRIX)[0]) << "the caller's projection is back";
        EXPECT_NE(3.0f, glMatrix(GL_MODELVIEW_MATRIX)[0]) << "the caller's modelview is back";
    }
    applyPassState(defaultPassState);
}

// Each matrix helper sets the matrices it names, touches no other and leaves
// the modelview matrix selected, whichever matrix was selected before.
TEST_F(PassStateTest, MatrixHelpersSetWhatTheyNameAndSelectTheModelview) {
    const Matrix4 a = Matrix4::translation(Vector3(1.0f, 2.0f, 3.0f));
    const Matrix4 b = Matrix4::scale(Vector3(2.0f, 4.0f, 8.0f));
    const Matrix4 other = Matrix4::scale(Vector3(5.0f, 5.0f, 5.0f));
    const struct {
        const char* name;
        std::function<void()> set;
        // The matrices expected after `set`: projection, modelview and texture.
        Matrix4 projection, modelview, texture;
    } cases[] = {
        {"loadMatrices", [&] { loadMatrices(a, b); }, a, b, other},
        {"loadProjection", [&] { loadProjection(a); }, a, other, other},
        {"loadModelview", [&] { loadModelview(b); }, other, b, other},
        {"multiplyModelview", [&] { multiplyModelview(b); }, other, other * b, other},
        {"loadIdentityMatrices", [&] { loadIdentityMatrices(); }, identityMatrix4, identityMatrix4, other},
        {"loadTextureMatrix", [&] { loadTextureMatrix(a); }, other, other, a},
        {"resetTextureMatrix", [&] { resetTextureMatrix(); }, other, other, identityMatrix4},
    };
    for (const auto& c : cases) {
        // Each helper is run with each of the three matrices selected, after all three are loaded
        // with `other`, so any matrix a helper leaves alone reads back as `other`.
        for (GLenum selected : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
            for (GLenum mode : {GL_PROJECTION, GL_MODELVIEW, GL_TEXTURE}) {
                glMatrixMode(mode);
                glLoadMatrixf(other.data());
            }
            glMatrixMode(selected);
            c.set();
            EXPECT_EQ(defaultMatrixState, currentMatrixState()) << c.name << " from " << selected;
            EXPECT_EQ(c.projection, (glMatrix(GL_PROJECTION_MATRIX))) << c.name;
            EXPECT_EQ(c.modelview, (glMatrix(GL_MODELVIEW_MATRIX))) << c.name;
            EXPECT_EQ(c.texture, (glMatrix(GL_TEXTURE_MATRIX))) << c.name;
        }
    }
    resetTextureMatrix();
}

// A frame's update runs the cable simulation's full-screen steps with
// matrices of their own: the caller's come back, the modelview selected.
TEST_F(PassStateTest, UpdateBorrowsTheMatricesAndPutsThemBack) {
    const Matrix4 projection = Matrix4::scale(Vector3(2.0f, 2.0f, 2.0f));
    const Matrix4 modelview = Matrix4::translation(Vector3(1.0f, 2.0f, 3.0f));
    loadMatrices(projection, modelview);
    // Updating at the current time again runs one more simulation step without moving the film on.
    ASSERT_EQ(0, demo->update(demo->time));  // the same moment again: one more simulation step
    EXPECT_EQ(defaultMatrixState, currentMatrixState());
    EXPECT_EQ(projection, (glMatrix(GL_PROJECTION_MATRIX)));
    EXPECT_EQ(modelview, (glMatrix(GL_MODELVIEW_MATRIX)));
    expectDefaultState("a frame's update");
}

// The draw routines a pass calls change none of the state it declared, in
// any of the states the film's passes declare.
TEST_F(PassStateTest, DrawRoutinesKeepTheDeclaredState) {
    // Buffers and programs from the loaded scenes; the asserts stop the test before drawing from
    // anything that was not made.
    const Mesh& pylonPart = demo->pylons.line.pylonParts[0];
    const Terrain& ground = demo->landscape.terrains[0];
    const TownDrawing& town = demo->town.drawing;
    ForestDrawing& forest = demo->forest.drawing;
    ASSERT_NE(0u, pylonPart.vertexBuffer);
    ASSERT_NE(0u, ground.vertexBuffer);
    ASSERT_NE(0u, town.streetVertexBuffer);
    ASSERT_FALSE(forest.planePictures.empty());
    ShaderProgram& plane = forest.planeProgram;

    // The default state, the terrain's, and back-face culling with additive blending and no depth
    // writes.
    const PassState declared[] = {
        defaultPassState,
        terrainPassState,
        defaultPassState.withCulling(GL_BACK).withBlend(GL_ONE, GL_ONE).withoutDepthWrite(),
    };
    for (const PassState& state : declared) {
        // Each state is set for the routines by a scoped pass that restores the default at its
        // end, which is checked once all three have run.
        ScopedPass pass(state, 1);
        const std::uint32_t run[2] = {6, 0};
        // Twenty-four zeroed positions, drawn only to see what the call does to the state.
        const Vector3 volume[24] = {};
        const struct {
            const char* name;
            std::function<void()> draw;
        } routines[] = {
            {"drawMesh", [&] { drawMesh(pylonPart); }},
            {"drawTerrainGrid", [&] { drawTerrainGrid(16, ground.vertexBuffer, ground.indexBuffer); }},
            {"drawTerrainRuns", [&] { drawTerrainRuns(ground.vertexBuffer, ground.indexBuffer, run, 1); }},
            {"drawMultiSetMesh", [&] { drawMultiSetMesh(town.buildingVertexBuffer, town.buildingIndexBuffer, 6); }},
            {"drawLitTexturedMesh", [&] { drawLitTexturedMesh(town.streetVertexBuffer, town.streetIndexBuffer, 6); }},
            {"bindLitTextured",
             [&] {
                 bindLitTextured(town.streetVertexBuffer);
                 unbindLitTextured();
             }},
            {"bindUnitQuad",
             [&] {
                 bindUnitQuad();
                 glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
                 unbindUnitQuad();
             }},
            {"drawPlaneQuad",
             [&] {
                 plane.bind();
                 drawPlaneQuad(forest.planePictures[0].texture, forest.planePictures[0].quadBuffer, plane);
                 plane.unbind();
             }},
            {"drawPositionTriangles", [&] { drawPositionTriangles(volume); }},
        };
        for (const auto& routine : routines) {
            routine.draw();
            // `&state - declared` is the index of the declared state, 0 to 2, for the failure
            // message.
            EXPECT_EQ(state, currentPassState()) << routine.name << " in " << (&state - declared);
            EXPECT_EQ(defaultMatrixState, currentMatrixState()) << routine.name;
        }
    }
    expectDefaultState("the draw routines");
}
