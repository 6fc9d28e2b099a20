// The timeline: segments and their hard cuts, the camera on its path, the
// title and credit fades, and the end of the film. No GL needed: update()
// only computes state until the later scene pieces join.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "demo/demo.h"

namespace {

constexpr int fps = 30;

float frameTime(long k) { return static_cast<float>(static_cast<double>(k) / fps); }

class Timeline : public testing::Test {
protected:
    void SetUp() override {
        demo = std::make_unique<Demo>();
        ASSERT_TRUE(demo->camera.loadCameraPaths());
    }

    // Plays the film at 30 fps up to (not including) t, then calls update(t).
    int playTo(float t) {
        for (; frameTime(next) < t; ++next)
            if (demo->update(frameTime(next))) return 1;
        return demo->update(t);
    }

    // Eye of camera path `path` key `key`.
    Vector3 keyEye(int path, int key) const {
        const float* k = demo->camera.cameraPaths[path].data() + 6 * key;
        return Vector3(k[0], k[1], k[2]);
    }
    Matrix4 keyView(int path, int key) const {
        const float* k = demo->camera.cameraPaths[path].data() + 6 * key;
        return viewTowards(Vector3(k[0], k[1], k[2]), Vector3(k[3], k[4], k[5]), Vector3(0, 0, 1));
    }

    std::unique_ptr<Demo> demo;
    long next = 0;
};

void expectNear(const Vector3& expected, const Vector3& actual, float tolerance) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

}  // namespace

TEST_F(Timeline, FirstCallStartsSegmentZeroAtItsFirstKey) {
    EXPECT_EQ(0, demo->update(0.0f));
    EXPECT_EQ(0, demo->camera.segment);
    EXPECT_EQ(0.0f, demo->landscape.sky.cloudTime);  // dt is 0 on the first call
    EXPECT_EQ(keyView(0, 0), demo->camera.viewMatrix);
    expectNear(keyEye(0, 0), demo->frameView().cameraPosition, 0.05f);
}

TEST_F(Timeline, SegmentsStartOnScheduleWithHardCuts) {
    const float startSeconds[10] = {0.0f, 95.6f, 103.2f, 107.2f, 122.8f, 127.2f, 130.4f, 134.0f, 138.8f, 174.8f};
    int segment = 0;
    for (long k = 0; frameTime(k) < 230.0f; ++k) {
        ASSERT_EQ(0, demo->update(frameTime(k))) << "t = " << frameTime(k);
        if (demo->camera.segment != segment) {
            ASSERT_EQ(segment + 1, demo->camera.segment) << "segments follow one another";
            segment = demo->camera.segment;
            // The first frame of a segment is the frame at its start, or the
            // next one when float rounding puts the start a hair later.
            EXPECT_GE(frameTime(k) + 1e-3f, startSeconds[segment]) << "segment " << segment;
            EXPECT_LE(frameTime(k), startSeconds[segment] + 1.0f / fps + 1e-3f) << "segment " << segment;
            // Hard cut: the camera is at the new path's first key at once
            // (within the way it flies in under one frame).
            const float keyGap = (keyEye(segment, 1) - keyEye(segment, 0)).length();
            EXPECT_LT((demo->frameView().cameraPosition - keyEye(segment, 0)).length(), 0.02f * keyGap + 1.0f)
                << "segment " << segment;
        }
    }
    EXPECT_EQ(9, segment);
}

TEST_F(Timeline, CutAtSegmentOneIsExactAtItsStart) {
    ASSERT_EQ(0, playTo(95.5f));
    EXPECT_EQ(0, demo->camera.segment);
    ASSERT_EQ(0, demo->update(95.6f));
    EXPECT_EQ(1, demo->camera.segment);
    EXPECT_NEAR(23.9f, demo->camera.segmentStart, 1e-5f);
    expectNear(keyEye(1, 0), demo->frameView().cameraPosition, 1.0f);
}

TEST_F(Timeline, CameraPassesThroughItsKeysOneUnitApart) {
    struct Case {
        float t;
        int path, key;
    };
    const Case cases[] = {
        {4.0f, 0, 1},           {20.0f, 0, 5},           {52.0f, 0, 13}, {92.0f, 0, 23},  // segment 0
        {107.2f + 8.0f, 3, 2},                                                            // segment 3, T local 2
        {138.8f + 20.0f, 8, 5},                                                           // segment 8, local 5
        {174.8f + 12.0f, 9, 3}, {174.8f + 52.0f, 9, 13},                                  // segment 9
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, playTo(c.t)) << "t = " << c.t;
        ASSERT_EQ(c.path, demo->camera.segment) << "t = " << c.t;
        // Local time carries the float rounding of the accumulated segment
        // starts, so the eye lies within a few units of the key.
        expectNear(keyEye(c.path, c.key), demo->frameView().cameraPosition, 8.0f);
    }
}

TEST_F(Timeline, CameraBetweenKeysFollowsTheSpline) {
    // Halfway between path 0 keys 1 and 2 (T = 1.5): the Hermite segment with
    // Catmull-Rom tangents from keys 0 to 3, not the straight line.
    ASSERT_EQ(0, playTo(6.0f));
    const float* k = demo->camera.cameraPaths[0].data();
    auto channel = [&](int c) {
        const float p0 = k[6 * 1 + c], p1 = k[6 * 2 + c];
        const float m0 = (p1 - k[6 * 0 + c]) * 0.5f, m1 = (k[6 * 3 + c] - p0) * 0.5f;
        const float c3 = m0 + m1 - 2 * (p1 - p0), c2 = p1 - p0 - m0 - c3;
        return p0 + m0 * 0.5f + c2 * 0.25f + c3 * 0.125f;
    };
    expectNear(Vector3(channel(0), channel(1), channel(2)), demo->frameView().cameraPosition, 0.5f);
}

TEST_F(Timeline, TitleFadesInAndOutAroundItsWindow) {
    struct Case {
        float T, alpha;
    };
    const Case cases[] = {
        {12.0f, 0.0f}, {12.2f, 0.0f}, {12.3f, 0.5f}, {12.4f, 1.0f}, {13.0f, 1.0f},
        {13.5f, 1.0f}, {13.6f, 0.5f}, {13.7f, 0.0f}, {14.0f, 0.0f},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(0, playTo(4.0f * c.T));
        EXPECT_NEAR(c.alpha, demo->overlay.titleAlpha, 1e-4f) << "T = " << c.T;
    }
}

TEST_F(Timeline, CreditsFadeInFromT54_5) {
    struct Case {
        float T, alpha;
    };
    const Case cases[] = {
        {54.0f, 0.0f}, {54.5f, 0.0f}, {54.5f + 0.5f / 7.0f, 0.5f}, {54.5f + 1.0f / 7.0f, 1.0f}, {57.0f, 1.0f}};
    for (const Case& c : cases) {
        ASSERT_EQ(0, playTo(4.0f * c.T));
        EXPECT_NEAR(c.alpha, demo->overlay.creditsAlpha, 1e-3f) << "T = " << c.T;
        EXPECT_NEAR(std::max(c.T - 54.5f, 0.0f), demo->overlay.creditsTime, 1e-3f) << "T = " << c.T;
    }
}

TEST_F(Timeline, CloudClockAdvancesByFrameTime) {
    ASSERT_EQ(0, playTo(10.0f));
    EXPECT_NEAR(10.0f, demo->landscape.sky.cloudTime, 1e-3f);
    EXPECT_EQ(10.0f, demo->time);
}

TEST_F(Timeline, EndsAtT57_7WithoutMovingTheCamera) {
    ASSERT_EQ(0, playTo(230.79f));
    EXPECT_EQ(9, demo->camera.segment);
    const Matrix4 lastView = demo->camera.viewMatrix;
    EXPECT_NE(0, demo->update(230.8f));
    EXPECT_EQ(lastView, demo->camera.viewMatrix);
    // Later calls stay at the end.
    EXPECT_NE(0, demo->update(231.0f));
    EXPECT_NE(0, demo->update(300.0f));
    EXPECT_EQ(lastView, demo->camera.viewMatrix);
}

TEST_F(Timeline, LongFramePassesOneSegmentBoundaryPerCall) {
    // A frame that jumps from T = 0 to T = 27 (past the starts of segments 1,
    // 2 and 3) enters only segment 1; the following calls catch up.
    ASSERT_EQ(0, demo->update(0.0f));
    ASSERT_EQ(0, demo->update(108.0f));
    EXPECT_EQ(1, demo->camera.segment);
    ASSERT_EQ(0, demo->update(108.0f));
    EXPECT_EQ(2, demo->camera.segment);
    ASSERT_EQ(0, demo->update(108.0f));
    EXPECT_EQ(3, demo->camera.segment);
    ASSERT_EQ(0, demo->update(108.0f));
    EXPECT_EQ(3, demo->camera.segment);
    // The camera stays on the key table meanwhile (no reads past a path).
    EXPECT_TRUE(std::isfinite(demo->frameView().cameraPosition.x));
}
