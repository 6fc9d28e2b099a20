// Birds on the ropes: placed from the rope points the simulation read back.
#include "scene/birdFlock.h"

#include <gtest/gtest.h>

#include "render/ropeSimulation.h"
#include "support/gl_fixture.h"

TEST_F(GlTest, BirdsSitOnTheirRopesPoints) {
    // Three ropes of four points; point p of rope r at (r, p, 10 r + p).
    RopeSimulation ropes;
    ropes.pointsPerRope = 4;
    ropes.ropeCount = 3;
    ropes.pointBuffer = new RenderVertexArray();
    ropes.pointBuffer->create(12, 4, GL_FLOAT);
    std::vector<float> points;
    for (int r = 0; r < 3; ++r) {
        for (int p = 0; p < 4; ++p) points.insert(points.end(), {float(r), float(p), float(10 * r + p), 1.0f});
    }
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, ropes.pointBuffer->buffer);
    glBufferSubDataARB(GL_ARRAY_BUFFER_ARB, 0, static_cast<GLsizeiptrARB>(points.size() * 4), points.data());
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);

    BirdFlock flock;
    flock.reset(5);
    const float params[5] = {0.0f, 1.0f, 0.5f, 0.0f, 0.25f};
    const int onRope[5] = {1, 2, 0, 3, -1};  // the last two name no rope
    for (int i = 0; i < 5; ++i) {
        flock.birdRopeParam[static_cast<std::size_t>(i)] = params[i];
        flock.birdRope[static_cast<std::size_t>(i)] = onRope[i];
        flock.birdMatrices[static_cast<std::size_t>(i)] = Matrix4::rotation(1.0f, Vector3(0, 0, 1));
        flock.birdMatrices[static_cast<std::size_t>(i)][12] = 7.0f;
    }
    placeBirdsOnRopes(ropes, flock);
    auto at = [&](int i) {
        const Matrix4& m = flock.birdMatrices[static_cast<std::size_t>(i)];
        return Vector3(m[12], m[13], m[14]);
    };
    EXPECT_EQ(Vector3(1, 0, 10), at(0));  // 0: the rope's first point
    EXPECT_EQ(Vector3(2, 3, 23), at(1));  // 1: its last point
    EXPECT_EQ(Vector3(0, 1.5f, 1.5f), at(2));
    EXPECT_EQ(7.0f, at(3).x);
    EXPECT_EQ(7.0f, at(4).x);
    // Only the translation changes.
    EXPECT_EQ(Matrix4::rotation(1.0f, Vector3(0, 0, 1))[0], flock.birdMatrices[0][0]);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
