// The pylons' occlusion test: parts hidden behind what was drawn before them
// are skipped, and the picture stays the same to the last pixel.

#include "scene/pylonOcclusion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "gl/passState.h"
#include "gl/shaderTexts.h"
#include "landscape/terrain.h"
#include "render/pylonModel.h"
#include "scene/landscapePasses.h"
#include "support/gl_fixture.h"

namespace {

FrameView frameLookingAt(const Vector3& eye, const Vector3& target) {
    FrameView frame;
    frame.viewMatrix = viewTowards(eye, target, {0, 0, 1});
    frame.projectionMatrix = perspectiveMatrix(60.0f, 1.0f, 1.0f, 10000000.0f);
    frame.frustum = Frustum(Matrix4(), frame.viewMatrix, frame.projectionMatrix);
    frame.cameraPosition = eye;
    frame.sunPosition = sunPositionForAngle(1.2f);
    return frame;
}

// Window depth (0..1) of a point at eye distance z.
double windowDepth(double z, double n, double f) { return f * (z - n) / (z * (f - n)); }

class PylonOcclusionTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        ASSERT_EQ(program.buildNamed("pylon"), 1);
        ASSERT_EQ(rest.build(shaderText("pylonRest.vert"), shaderText("pylon.frag")), 1);
        buildPylonModel(line.pylonParts);
        pylonPartBoxes(line.pylonParts, line.partBoxes);
        const Vector4 sphere = pylonBoundingSphere(line.pylonParts);
        line.pylonBoundCentre = sphere.xyz();
        line.pylonBoundRadius = sphere.w;
        line.pylonCount = 1;
        line.fallingPylon = -1;
        line.pylonMatrices = {Matrix4()};
    }
    void TearDown() override {
        for (Mesh& part : line.pylonParts) part.release();
        GlTest::TearDown();
    }

    // The wall (if any) drawn opaque, then the pylon: all of it, or only
    // the parts the occlusion test keeps. Returns the picture.
    std::vector<std::uint8_t> draw(const FrameView& frame, const Vector3* wall, bool tested) {
        glClearColor(0.1f, 0.2f, 0.3f, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        {
            ScopedPass pass;
            loadMatrices(frame.projectionMatrix, frame.viewMatrix);
            if (wall) {
                glColor3f(0.5f, 0.5f, 0.5f);
                glBegin(GL_QUADS);
                for (int i = 0; i < 4; ++i) glVertex3f(wall[i].x, wall[i].y, wall[i].z);
                glEnd();
                glColor3f(1, 1, 1);
            }
        }
        if (tested) {
            ScopedPass boxes(occlusionPassState);
            occlusion.ask(frame, line);
        }
        glFinish();  // every answer reached: none counts as showing for want of time
        shown = tested ? occlusion.partsShown(1)[0] : 0x7ff;
        ScopedPass pass;
        loadMatrices(frame.projectionMatrix, frame.viewMatrix);
        drawPylons(frame, line, program, &frame.frustum, &rest, tested ? &shown : nullptr);
        return readPixels(0, 0, kGlTestWidth, kGlTestHeight);
    }

    ShaderProgram program, rest;
    PylonLine line;
    PylonOcclusion occlusion;
    std::uint16_t shown = 0;  // parts kept by the last draw
};

}  // namespace

TEST(OcclusionBox, CoversThePartOnScreenAndLiesNearerInDepth) {
    const float n = 1.0f, f = 10000000.0f;
    const Matrix4 projection = perspectiveMatrix(60.0f, 1.0f, n, f);
    EXPECT_NEAR(projectionNearDistance(projection), n, 1e-3f);
    const PartBox box{{-10, -10, 0}, {10, 10, 200}};
    for (const float distance : {50.0f, 3000.0f, 25000.0f, 200000.0f}) {
        const Matrix4 view = viewTowards({0, -distance, 100}, {0, 0, 100}, {0, 0, 1});
        Vector3 corners[8];
        ASSERT_TRUE(occlusionBox(box, view, n, corners)) << distance;
        for (int i = 0; i < 8; ++i) {
            // The corner of the box widened by 1 % and half a unit...
            const Vector3 margin(0.7f, 0.7f, 2.5f);
            const Vector3 corner((i & 1) ? box.max.x + margin.x : box.min.x - margin.x,
                                 (i & 2) ? box.max.y + margin.y : box.min.y - margin.y,
                                 (i & 4) ? box.max.z + margin.z : box.min.z - margin.z);
            const Vector3 eye = transformPoint(view, corner);
            // ...seen in the same direction...
            EXPECT_NEAR(corners[i].x / corners[i].z, eye.x / eye.z, 1e-5f) << distance << " corner " << i;
            EXPECT_NEAR(corners[i].y / corners[i].z, eye.y / eye.z, 1e-5f) << distance << " corner " << i;
            // ...at least 16 steps of a 24-bit depth buffer nearer.
            const double steps = (windowDepth(-eye.z, n, f) - windowDepth(-corners[i].z, n, f)) * 16777216.0;
            EXPECT_GE(steps, 15.9) << distance << " corner " << i;
        }
    }
}

TEST(OcclusionBox, RefusesBoxesTheNearPlaneMayCut) {
    const PartBox box{{-10, -10, 0}, {10, 10, 200}};
    Vector3 corners[8];
    struct Case {
        const char* what;
        Vector3 eye;
    };
    const Case cases[] = {
        {"eye inside the box", {0, 0, 100}},
        {"box reaching behind the eye", {0, -5, 300}},
        {"box just past the near plane", {0, -12.0f, 100}},
    };
    for (const Case& c : cases) {
        const Matrix4 view = viewTowards(c.eye, c.eye + Vector3(0, 1, 0), {0, 0, 1});
        EXPECT_FALSE(occlusionBox(box, view, 1.0f, corners)) << c.what;
    }
}

TEST_F(PylonOcclusionTest, SkipsHiddenPartsAndKeepsThePicture) {
    // A wall across the view, `gap` units in front of the pylon's nearest
    // point, from far below up to `top`; no wall when gap is 0.
    struct Case {
        const char* what;
        Vector3 eye;
        float gap, top;
        int shownAtLeast, shownAtMost;  // parts kept
    };
    const Case cases[] = {
        {"in the open", {0, -900, 150}, 0, 0, 11, 11},
        {"behind a wall", {0, -900, 150}, 200, 2000, 0, 0},
        {"top above a wall", {0, -900, 150}, 200, 175, 1, 10},
        {"half off screen", {480, -900, 150}, 0, 0, 1, 11},
        {"far, a unit behind a wall", {0, -15000, 150}, 1, 2000, 0, 11},
        {"farther, a unit behind a wall", {0, -5000, 150}, 1, 2000, 0, 11},
        {"farther, above a wall close in front", {0, -5000, 150}, 10, 120, 1, 10},
    };
    float nearestY = 0.0f;
    for (const PartBox& box : line.partBoxes) nearestY = std::min(nearestY, box.min.y);
    ASSERT_LT(nearestY, -1.0f);
    for (const Case& c : cases) {
        const FrameView frame = frameLookingAt(c.eye, {c.eye.x, 0, c.eye.z});
        const float y = nearestY - c.gap;
        const Vector3 wall[4] = {{-2000, y, -2000}, {2000, y, -2000}, {2000, y, c.top}, {-2000, y, c.top}};
        const Vector3* drawn = c.gap > 0 ? wall : nullptr;
        const std::vector<std::uint8_t> whole = draw(frame, drawn, false);
        EXPECT_EQ(draw(frame, drawn, true), whole) << c.what;
        int kept = 0;
        for (int part = 0; part < kPylonPartCount; ++part) kept += (shown >> part) & 1;
        EXPECT_GE(kept, c.shownAtLeast) << c.what;
        EXPECT_LE(kept, c.shownAtMost) << c.what;
    }
}

TEST_F(PylonOcclusionTest, OneBoxAsksAsAPartDoes) {
    // The whole pylon's box as one: hidden behind a wall, seen in the open or
    // above a wall; nothing asked since the last answer means it may show.
    PartBox whole = line.partBoxes[0];
    for (const PartBox& box : line.partBoxes) {
        whole.min = Vector3(std::min(whole.min.x, box.min.x), std::min(whole.min.y, box.min.y),
                            std::min(whole.min.z, box.min.z));
        whole.max = Vector3(std::max(whole.max.x, box.max.x), std::max(whole.max.y, box.max.y),
                            std::max(whole.max.z, box.max.z));
    }
    struct Case {
        const char* what;
        float top;  // of a wall 200 units in front of the pylon; 0: no wall
        bool shows;
    };
    const Case cases[] = {{"in the open", 0, true}, {"behind a wall", 2000, false}, {"top above a wall", 175, true}};
    const FrameView frame = frameLookingAt({0, -900, 150}, {0, 0, 150});
    BoxOcclusion occlusion;
    for (const Case& c : cases) {
        glClear(GL_DEPTH_BUFFER_BIT);
        if (c.top > 0) {
            ScopedPass pass;
            loadMatrices(frame.projectionMatrix, frame.viewMatrix);
            const float y = whole.min.y - 200.0f;
            glBegin(GL_QUADS);
            glVertex3f(-2000, y, -2000);
            glVertex3f(2000, y, -2000);
            glVertex3f(2000, y, c.top);
            glVertex3f(-2000, y, c.top);
            glEnd();
        }
        {
            ScopedPass boxes(occlusionPassState);
            occlusion.ask(frame, whole);
        }
        EXPECT_EQ(occlusion.mayShow(), c.shows) << c.what;
        EXPECT_TRUE(occlusion.mayShow()) << c.what << ": answered twice";
    }
}
