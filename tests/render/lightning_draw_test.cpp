// Drawing a bolt: white tube cores along every segment and additive glow
// sprites along the path, leaving depth writes on and blending off.
#include <gtest/gtest.h>

#include <vector>

#include "gl/passState.h"
#include "render/lightning.h"
#include "support/gl_fixture.h"

namespace {

class BoltDrawTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(1, boltCoreProgram().buildNamed("bolt_core"));
        ASSERT_EQ(1, glow.program.buildNamed("glow"));
        makeTubeMesh(boltTubeMesh(), 2, 3);
        glow.texture = makeGlowTexture();
        glow.colourScale = 1.0f;
        // A bolt of two segments down the middle of the picture and a branch
        // to the right from its end: (0, 0, 80) -> (0, 0, 0) -> (0, 0, -80) -> (60, 0, -80).
        root.segment = Vector3(0, 0, -80);
        root.weight = 1.0f;
        root.next = std::make_unique<BoltNode>(&root);
        root.next->segment = Vector3(0, 0, -80);
        root.next->weight = 1.0f;
        root.next->branch = std::make_unique<BoltNode>(root.next.get());
        root.next->branch->segment = Vector3(60, 0, 0);
        root.next->branch->weight = 0.5f;

        // Looking along +y at the x-z plane, 100 units each way.
        view = viewTowards(Vector3(0, -500, 0), Vector3(0, 0, 0), Vector3(0, 0, 1));
        loadMatrices(orthoMatrix(-100, 100, -100, 100, 1, 1000), view);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        glDeleteTextures(1, &glow.texture);
        loadIdentityMatrices();
        GlTest::TearDown();
    }
    // Pixel of world point (x, z).
    static Rgba at(float x, float z) {
        return readPixel(static_cast<int>((x + 100.0f) / 200.0f * kGlTestWidth),
                         static_cast<int>((z + 100.0f) / 200.0f * kGlTestHeight));
    }

    BoltNode root;
    GlowState glow;
    Matrix4 view;
};

}  // namespace

TEST_F(BoltDrawTest, CoresFollowEverySegmentAndBranch) {
    EXPECT_EQ(54, boltTubeMesh().vertexCount);
    drawBoltCores(&root, Vector3(0, 0, 80), 2.0f);
    EXPECT_EQ(Rgba(255, 255, 255, 255), at(0, 40));
    EXPECT_EQ(Rgba(255, 255, 255, 255), at(0, -40));
    EXPECT_EQ(Rgba(255, 255, 255, 255), at(30, -80));  // the branch
    EXPECT_EQ(Rgba(0, 0, 0, 0), at(-40, 0));
    EXPECT_EQ(Rgba(0, 0, 0, 0), at(40, 40));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(BoltDrawTest, GlowSpritesAddUpAlongThePath) {
    drawBoltGlow(view, &root, Vector3(0, 0, 80), 40.0f, glow, 4.0f, 0.0f);
    // Sprites every 40 units of path from 40 on; none at the very top.
    const Rgba centre = at(0, 0);
    EXPECT_GT(centre.r, 100);
    EXPECT_EQ(centre.r, centre.g);
    EXPECT_EQ(Rgba(0, 0, 0, 0), at(0, 80));
    EXPECT_EQ(Rgba(0, 0, 0, 0), at(-80, -80));
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    GLboolean depthWrites = GL_FALSE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depthWrites);
    EXPECT_TRUE(depthWrites);
    EXPECT_EQ(40.0f, glow.size[0]);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(BoltDrawTest, OnlyWhatLiesWhollyOutsideTheFrustumIsLeftOut) {
    // The picture's own frustum changes nothing.
    const Frustum screen(identityMatrix4, view, orthoMatrix(-100, 100, -100, 100, 1, 1000));
    drawBoltCores(&root, Vector3(0, 0, 80), 2.0f);
    drawBoltGlow(view, &root, Vector3(0, 0, 80), 40.0f, glow, 4.0f, 0.0f);
    const std::vector<std::uint8_t> whole = readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    drawBoltCores(&root, Vector3(0, 0, 80), 2.0f, &screen);
    drawBoltGlow(view, &root, Vector3(0, 0, 80), 40.0f, glow, 4.0f, 0.0f, &screen);
    EXPECT_TRUE(whole == readPixels(0, 0, kGlTestWidth, kGlTestHeight));

    // A frustum of x < -10 keeps the segments that reach into it and drops
    // the branch (x 0 to 60), which lies wholly outside.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Frustum left(identityMatrix4, view, orthoMatrix(-100, -10, -100, 100, 1, 1000));
    drawBoltCores(&root, Vector3(0, 0, 80), 2.0f, &left);
    EXPECT_EQ(Rgba(255, 255, 255, 255), at(0, 40));
    EXPECT_EQ(Rgba(255, 255, 255, 255), at(0, -40));
    EXPECT_EQ(Rgba(0, 0, 0, 0), at(30, -80));
    // Glow sprites 40 wide: none reaches x < -10 from x = 60.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const Frustum farLeft(identityMatrix4, view, orthoMatrix(-100, -70, -100, 100, 1, 1000));
    drawBoltGlow(view, &root, Vector3(0, 0, 80), 40.0f, glow, 4.0f, 0.0f, &farLeft);
    EXPECT_EQ(Rgba(0, 0, 0, 0), at(0, 0));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
