// The birds in the film: placed by their loading stage on the cables of
// spans 6 and 7, drawn every frame, off the cables once the storm comes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "demo/demo.h"
#include "math/random.h"
#include "support/gl_fixture.h"

namespace {

constexpr int bandHeight = kGlTestHeight * 3 / 4;

class BirdSceneTest : public GlTest {
protected:
    static void SetUpTestSuite() {
        ASSERT_TRUE(ensureGlContext());
        demo = new Demo();
        demo->liveSound = false;
        StdoutCapture out;
        for (int stage = 0; stage < Demo::stageCount; ++stage) demo->loadStage(kGlTestWidth, bandHeight, stage);
        loadOutput = new std::string(out.text());
    }
    static void TearDownTestSuite() {
        // Its GL objects die with the test process's context.
        demo = nullptr;
    }
    static Demo* demo;
    static std::string* loadOutput;
};
Demo* BirdSceneTest::demo = nullptr;
std::string* BirdSceneTest::loadOutput = nullptr;

Vector3 position(const Matrix4& m) { return Vector3(m[12], m[13], m[14]); }

}  // namespace

TEST_F(BirdSceneTest, StageTwelveSeatsFiftyBirdsOnSpansSixAndSeven) {
    // The birds' line comes last of the progress lines, after the cables' and the lightning's.
    const std::size_t birdsLine = loadOutput->find("init birds\n");
    ASSERT_NE(std::string::npos, birdsLine) << *loadOutput;
    EXPECT_LT(loadOutput->find("init lightning\n"), birdsLine) << *loadOutput;
    EXPECT_EQ(loadOutput->size(), birdsLine + std::string("init birds\n").size()) << *loadOutput;
    EXPECT_EQ(std::string::npos, loadOutput->find("damaged")) << *loadOutput;
    ASSERT_NE(nullptr, demo->birds.birdModel);
    const BirdFlock& flock = demo->birds.flock;
    ASSERT_EQ(50, flock.birdCount);
    EXPECT_TRUE(flock.birdsPerched);

    // The draws after seed 10, bird by bird: which end, where, which rope,
    // the delay, and which way the bird faces.
    randomSeed(10);
    for (int i = 0; i < 50; ++i) {
        const std::size_t b = static_cast<std::size_t>(i);
        const float c = random01();
        const float param = c < 0.5f ? 1.0f - random01() * 0.3f : random01() * 0.3f;
        EXPECT_EQ(param, flock.birdRopeParam[b]) << i;
        EXPECT_EQ(60 + static_cast<int>(c * 20.0f), flock.birdRope[b]) << i;
        EXPECT_EQ(random01() * 2.1f, flock.birdDelay[b]) << i;
        const bool turned = random01() > 0.5f;
        EXPECT_NEAR(turned ? 1.0f : -1.0f, -flock.birdMatrices[b][0], 1e-6f) << i;  // forward x
        EXPECT_EQ(1, flock.birdOnRope[b]);
        EXPECT_EQ(1, flock.birdBodyOnly[b]);
        EXPECT_EQ(0.0f, flock.birdTime[b]);
    }

    // On the cables between pylons 6 and 8, near one end of a span.
    const PylonLine& line = demo->pylons.line;
    const float y6 = line.pylonMatrices[6][13], y8 = line.pylonMatrices[8][13];
    for (int i = 0; i < 50; ++i) {
        const Vector3 p = position(flock.birdMatrices[static_cast<std::size_t>(i)]);
        EXPECT_GT(p.y, std::min(y6, y8)) << i;
        EXPECT_LT(p.y, std::max(y6, y8)) << i;
        EXPECT_NEAR(line.pylonMatrices[6][12], p.x, 200.0f) << i;
        EXPECT_GT(p.z, std::min({line.pylonMatrices[6][14], line.pylonMatrices[7][14], line.pylonMatrices[8][14]}))
            << i;
    }
}

TEST_F(BirdSceneTest, PerchedThenFlyingOff) {
    // The first frame: every bird perched, behind the forest; the frame's
    // occlusion test finds their box hidden and draws none of them.
    ASSERT_EQ(0, demo->update(0.0f));
    demo->render();
    EXPECT_EQ(0, demo->birds.trianglesDrawn);
    // Drawn untested, those in view come body only.
    demo->birds.draw(demo->frameView());
    EXPECT_GT(demo->birds.trianglesDrawn, 0);
    EXPECT_LE(demo->birds.trianglesDrawn, 50 * 274);
    EXPECT_EQ(0, demo->birds.trianglesDrawn % 274);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

    // Until the storm they follow their cables; from 17.6 units on they
    // leave them one after another, all gone by about 19.4.
    float t = 0.0f;
    for (; t < 4.0f * 17.5f; t += 0.5f) demo->update(t);
    EXPECT_TRUE(demo->birds.flock.birdsPerched);
    for (; t < 4.0f * 19.6f; t += 0.1f) demo->update(t);
    const BirdFlock& flock = demo->birds.flock;
    EXPECT_FALSE(flock.birdsPerched);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(0, flock.birdOnRope[static_cast<std::size_t>(i)]) << i;
    demo->render();
    EXPECT_LE(demo->birds.trianglesDrawn, 50 * 378);
    EXPECT_EQ(0, demo->birds.trianglesDrawn % 378);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(BirdSceneTest, TheBoundHoldsEveryPoseAndBirdsOffScreenAreNotDrawn) {
    SceneNode* model = demo->birds.birdModel;
    ASSERT_NE(model, nullptr);
    const float radius = demo->birds.birdBoundRadius;
    EXPECT_GT(radius, 10.0f);  // the wings span about 34
    EXPECT_LT(radius, 60.0f);
    // Perched and flying key ranges, between key frames as well as on them.
    SceneNode* meshes[3] = {model->findByName("X"), model->findByName("Y"), model->findByName("Z")};
    for (const int first : {0, 3}) {
        for (float t = 0.0f; t < 6.0f; t += 0.37f) {
            model->setKeyRange(first, 5);
            model->setTime(t);
            for (SceneNode* node : meshes) {
                ASSERT_NE(node, nullptr);
                auto* mesh = static_cast<SkinnedMeshNode*>(node);
                mesh->skin();
                for (const Vector3& p : mesh->geometry().skinnedPositions)
                    EXPECT_LE(p.length(), radius) << "keys from " << first << " at " << t;
            }
        }
    }

    // Two birds 200 units in front of a camera and one behind it.
    BirdFlock flock;
    flock.reset(3);
    const Vector3 eye(0, 0, 500);
    const Matrix4 view = viewTowards(eye, Vector3(0, 1000, 500), Vector3(0, 0, 1));
    const Frustum frustum(identityMatrix4, view, perspectiveMatrix(60.0f, 1.0f, 1.0f, 100000.0f));
    const Vector3 places[3] = {{0, 200, 500}, {30, 200, 480}, {0, -200, 500}};
    for (int i = 0; i < 3; ++i) flock.birdMatrices[static_cast<std::size_t>(i)] = Matrix4::translation(places[i]);
    const int bodyTriangles = 274;
    EXPECT_EQ(drawBirds(model, flock, &frustum, radius), 2 * bodyTriangles);
    EXPECT_EQ(drawBirds(model, flock), 3 * bodyTriangles);
    // A bird whose wing tip alone reaches into the picture is still drawn.
    flock.reset(1);
    const float edge = 200.0f * std::tan(30.0f * 3.14159265f / 180.0f);  // the picture's half width there
    flock.birdMatrices[0] = Matrix4::translation(Vector3(edge + radius - 2.0f, 200, 500));
    EXPECT_EQ(drawBirds(model, flock, &frustum, radius), bodyTriangles);
    // The side plane leans 30 degrees: a point d beyond the edge lies d cos 30 from it.
    flock.birdMatrices[0] = Matrix4::translation(Vector3(edge + (radius + 3.0f) / 0.866f, 200, 500));
    EXPECT_EQ(drawBirds(model, flock, &frustum, radius), 0);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
