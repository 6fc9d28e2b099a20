// The cable simulation on the GPU: setup, the mask edits, the history ring,
// read-back and drawing, and the physics of a hanging and a cut cable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gl/passState.h"
#include "render/ropeSimulation.h"
#include "support/gl_fixture.h"

namespace {

constexpr int kPoints = 128;
constexpr float kDt = 1.0f / 30.0f;
constexpr float kGroundSize = 40000.0f;

struct P4 {
    float x, y, z, w;
    Vector3 xyz() const { return Vector3(x, y, z); }
};

class RopeTest : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        // Flat ground at height 0, in the height texture's format.
        std::vector<float> heights(256 * 256, 0.0f);
        glGenTextures(1, &ground);
        glBindTexture(GL_TEXTURE_2D, ground);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA16F_ARB, 256, 256, 0, GL_ALPHA, GL_FLOAT, heights.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, 0);
    }
    void TearDown() override {
        ropes.release();
        for (RenderTarget& t : ropes.targets) t.release();
        glDeleteTextures(1, &ground);
        GlTest::TearDown();
    }

    void setupRopes(const std::vector<RopeAnchor>& anchors, float slack = 0.5f) {
        ropes.setup(kPoints, static_cast<int>(anchors.size()), anchors.data(), slack, 15);
    }
    void step(float dt = kDt, bool readBack = true) { ropes.step(dt, ground, kGroundSize, readBack); }

    // The read-back points of every rope.
    std::vector<P4> points() const {
        std::vector<P4> out(static_cast<size_t>(ropes.pointsPerRope * ropes.ropeCount));
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, ropes.pointBuffer->buffer);
        if (const void* mapped = glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_READ_ONLY_ARB)) {
            std::memcpy(out.data(), mapped, out.size() * sizeof(P4));
            glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
        }
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
        return out;
    }
    // The texels of one of the state targets.
    static std::vector<P4> texels(const RenderTarget& target) {
        std::vector<P4> out(static_cast<size_t>(target.width * target.height));
        glBindTexture(GL_TEXTURE_2D, target.colorTexture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }
    std::vector<P4> mask() const {
        std::vector<P4> out(static_cast<size_t>(ropes.pointsPerRope * ropes.ropeCount));
        glBindTexture(GL_TEXTURE_2D, ropes.maskTexture);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, out.data());
        glBindTexture(GL_TEXTURE_2D, 0);
        return out;
    }

    GLuint ground = 0;
    RopeSimulation ropes;
};

// A power line between two pylons 3000 apart, hanging 160 above the ground.
const RopeAnchor kSpan{Vector3(0.0f, 0.0f, 160.0f), Vector3(3000.0f, 0.0f, 160.0f)};

float largestMove(const std::vector<P4>& a, const std::vector<P4>& b) {
    float m = 0.0f;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, (a[i].xyz() - b[i].xyz()).length());
    return m;
}

}  // namespace

TEST_F(RopeTest, SetupLaysStraightRopesAndPinsTheirEnds) {
    const std::vector<RopeAnchor> anchors = {kSpan, {Vector3(-100, 0, 50), Vector3(100, 0, 50)}};
    setupRopes(anchors);
    EXPECT_FLOAT_EQ(3000.0f / 127.0f * 0.5f, ropes.restLength);
    EXPECT_EQ(2, ropes.ring);
    EXPECT_EQ(kPoints, ropes.pointsPerRope);
    EXPECT_EQ(2, ropes.ropeCount);
    EXPECT_EQ(15, ropes.iterations);
    ASSERT_NE(nullptr, ropes.pointBuffer);
    EXPECT_NE(0u, ropes.pointBuffer->buffer);

    for (const RenderTarget& target : ropes.targets) {
        const std::vector<P4> t = texels(target);
        for (int r = 0; r < 2; ++r) {
            for (int j = 0; j < kPoints; j += 9) {
                const Vector3 expected = anchors[r].start + (j / 127.0f) * (anchors[r].end - anchors[r].start);
                const P4& p = t[static_cast<size_t>(r * kPoints + j)];
                EXPECT_NEAR(expected.x, p.x, 1e-3f);
                EXPECT_NEAR(expected.z, p.z, 1e-3f);
                EXPECT_EQ(1.0f, p.w);
            }
        }
    }
    const std::vector<P4> m = mask();
    for (int r = 0; r < 2; ++r) {
        for (int j = 0; j < kPoints; ++j) {
            const P4& t = m[static_cast<size_t>(r * kPoints + j)];
            const bool pinned = j == 0 || j == kPoints - 1;
            EXPECT_EQ(pinned ? 0.0f : 0.5f, t.x);
            EXPECT_EQ(pinned ? 0.0f : 1.0f, t.y);
            EXPECT_EQ(pinned ? 0.0f : 0.5f, t.z);
            EXPECT_EQ(1.0f, t.w);
        }
    }
}

TEST_F(RopeTest, CutWritesTheTwoMaskTexelsAndNothingElse) {
    setupRopes({kSpan, kSpan, kSpan});
    ropes.setMaskTexel(1, 40, 0.5f, 1.0f, 0.0f, 0.0f);
    ropes.setMaskTexel(1, 41, 0.0f, 1.0f, 0.5f, 0.0f);
    ropes.setMaskTexel(1, kPoints, 9.0f, 9.0f, 9.0f, 9.0f);  // outside: ignored
    ropes.setMaskTexel(3, 0, 9.0f, 9.0f, 9.0f, 9.0f);
    const std::vector<P4> m = mask();
    const P4& a = m[1 * kPoints + 40];
    const P4& b = m[1 * kPoints + 41];
    EXPECT_EQ(0.5f, a.x);
    EXPECT_EQ(1.0f, a.y);
    EXPECT_EQ(0.0f, a.z);
    EXPECT_EQ(0.0f, a.w);
    EXPECT_EQ(0.0f, b.x);
    EXPECT_EQ(1.0f, b.y);
    EXPECT_EQ(0.5f, b.z);
    EXPECT_EQ(0.0f, b.w);
    int changed = 0;
    for (const P4& t : m) changed += t.w == 0.0f;
    EXPECT_EQ(2, changed);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(RopeTest, HistoryTargetsTurnInARing) {
    setupRopes({kSpan});
    const int middle = kPoints / 2;
    for (int k = 1; k <= 4; ++k) {
        step();
        EXPECT_EQ((2 + k) % 3, ropes.ring);
        // Falling from rest: the target just written is lowest, the oldest highest.
        const float newest = texels(ropes.targets[ropes.ring])[middle].z;
        const float previous = texels(ropes.targets[(ropes.ring + 2) % 3])[middle].z;
        const float oldest = texels(ropes.targets[(ropes.ring + 1) % 3])[middle].z;
        EXPECT_LT(newest, previous) << k;
        EXPECT_LE(previous, oldest) << k;
    }
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(RopeTest, StepWithoutReadBackLeavesThePointBufferAlone) {
    setupRopes({kSpan});
    step();
    const std::vector<P4> before = points();
    step(kDt, false);
    step(kDt, false);
    EXPECT_EQ(0.0f, largestMove(before, points()));
    step(kDt, true);
    EXPECT_GT(largestMove(before, points()), 0.0f);
}

TEST_F(RopeTest, HangsInASmoothSagAndComesToRest) {
    setupRopes({kSpan});
    std::vector<P4> last;
    float move = 0.0f;
    for (int k = 0; k < 30 * 40; ++k) {
        step();
        if (k == 30 * 40 - 2) last = points();
    }
    const std::vector<P4> p = points();
    move = largestMove(last, p);
    EXPECT_LT(move, 0.1f) << "still moving after settling";

    // Both ends stay on their anchors.
    EXPECT_LT((p[0].xyz() - kSpan.start).length(), 1e-3f);
    EXPECT_LT((p[kPoints - 1].xyz() - kSpan.end).length(), 1e-3f);
    // Lowest point near the middle, a sag of a few percent of the span, well
    // above the ground.
    int lowest = 0;
    for (int j = 0; j < kPoints; ++j) {
        if (p[static_cast<size_t>(j)].z < p[static_cast<size_t>(lowest)].z) lowest = j;
    }
    EXPECT_NEAR(63.5f, lowest, 3.0f);
    const float sag = 160.0f - p[static_cast<size_t>(lowest)].z;
    EXPECT_GT(sag, 40.0f);
    EXPECT_LT(sag, 150.0f);
    // A smooth curve: evenly spaced points, height falling towards the middle
    // and rising after it, all in the vertical plane of the span.
    float shortest = 1e9f, longest = 0.0f;
    for (int j = 0; j + 1 < kPoints; ++j) {
        const float len = (p[static_cast<size_t>(j + 1)].xyz() - p[static_cast<size_t>(j)].xyz()).length();
        shortest = std::min(shortest, len);
        longest = std::max(longest, len);
        if (j + 1 < lowest) {
            EXPECT_LE(p[static_cast<size_t>(j + 1)].z, p[static_cast<size_t>(j)].z + 1e-3f) << j;
        }
        if (j > lowest) {
            EXPECT_GE(p[static_cast<size_t>(j + 1)].z, p[static_cast<size_t>(j)].z - 1e-3f) << j;
        }
        EXPECT_NEAR(0.0f, p[static_cast<size_t>(j)].y, 1e-3f);
    }
    EXPECT_LT(longest / shortest, 1.02f);
}

TEST_F(RopeTest, CutRopeFallsFreeAndHangsFromItsRemainingAnchor) {
    setupRopes({kSpan});
    for (int k = 0; k < 30 * 20; ++k) step();
    // Cut 9 links from the far anchor: a short piece that can hang free.
    const int cut = 118;
    const float cutHeight = points()[cut].z;
    ropes.setMaskTexel(0, cut, 0.5f, 1.0f, 0.0f, 0.0f);
    ropes.setMaskTexel(0, cut + 1, 0.0f, 1.0f, 0.5f, 0.0f);
    for (int k = 0; k < 30; ++k) step();
    EXPECT_LT(points()[cut].z, cutHeight - 20.0f);  // the long piece falls from the cut

    std::vector<P4> last;
    for (int k = 0; k < 30 * 40; ++k) {
        step();
        if (k == 30 * 40 - 2) last = points();
    }
    const std::vector<P4> p = points();
    EXPECT_LT(largestMove(last, p), 0.1f);
    // Anchors hold.
    EXPECT_LT((p[0].xyz() - kSpan.start).length(), 1e-3f);
    EXPECT_LT((p[kPoints - 1].xyz() - kSpan.end).length(), 1e-3f);
    // The short piece hangs straight down from the far anchor.
    for (int j = cut + 1; j < kPoints - 1; ++j) {
        EXPECT_NEAR(kSpan.end.x, p[static_cast<size_t>(j)].x, 8.0f) << j;
        EXPECT_LT(p[static_cast<size_t>(j)].z, p[static_cast<size_t>(j + 1)].z) << j;
    }
    EXPECT_LT(p[cut + 1].z, 160.0f - 8.0f * ropes.restLength);
    // The long piece has fallen away from the cut onto the ground.
    EXPECT_LT(p[cut].z, 5.0f);
    EXPECT_GT((p[cut].xyz() - p[cut + 1].xyz()).length(), 200.0f);
    // The cut ends are hidden from drawing.
    EXPECT_EQ(0.0f, p[cut].w);
    EXPECT_EQ(0.0f, p[cut + 1].w);
    EXPECT_EQ(1.0f, p[cut - 1].w);
}

TEST_F(RopeTest, DrawShowsExactlyTheAskedRopes) {
    // 128 short horizontal ropes, rope r at height r.
    std::vector<RopeAnchor> anchors;
    for (int r = 0; r < 128; ++r) anchors.push_back({Vector3(-100, 0, float(r)), Vector3(100, 0, float(r))});
    setupRopes(anchors, 1.0f);
    step(0.0f);  // no time passes: the straight ropes are read back as they are

    // Looking along +y: x stays x, z becomes the screen's y.
    const Matrix4 view = viewTowards(Vector3(0, -5, 0), Vector3(0, 0, 0), Vector3(0, 0, 1));
    loadMatrices(orthoMatrix(-110, 110, -0.5f, 127.5f, -10, 10), view);
    glViewport(0, 0, kGlTestWidth, 128);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ropes.draw(60, 70, 6.0f);
    loadIdentityMatrices();
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));

    for (int r = 0; r < 128; ++r) {
        const Rgba c = readPixel(kGlTestWidth / 2, r);
        const bool drawn = r >= 60 && r < 70;
        EXPECT_EQ(drawn, c.r > 100) << "rope " << r << " " << c;
    }
}

TEST_F(RopeTest, PieceHangingFromACarriedOffAnchorMovesWithIt) {
    setupRopes({kSpan, kSpan});
    ropes.setMaskTexel(0, 120, 0.5f, 1.0f, 0.0f, 0.0f);
    ropes.setMaskTexel(0, 121, 0.0f, 1.0f, 0.5f, 0.0f);
    for (int k = 0; k < 30 * 30; ++k) step();
    const std::vector<P4> before = points();

    // Both ropes' far ends are carried 9000 units away in one frame.
    const Vector3 jump(8000.0f, 5000.0f, 0.0f);
    for (RopeAnchor& a : ropes.anchors) a.end += jump;
    for (int k = 0; k < 10; ++k) step();
    const std::vector<P4> after = points();

    // The cut rope: its short piece travelled with the anchor and still hangs
    // calmly; the long piece stayed with the start anchor.
    for (int j = 121; j < kPoints; ++j) {
        EXPECT_LT((after[j].xyz() - (before[j].xyz() + jump)).length(), 5.0f) << j;
    }
    for (int j = 0; j <= 120; j += 10) {
        EXPECT_LT((after[j].xyz() - before[j].xyz()).length(), 5.0f) << j;
    }
    // The whole rope was carried along proportionally, without a fling.
    for (int j = 0; j < kPoints; j += 16) {
        const Vector3 expected = before[kPoints + j].xyz() + (j / 127.0f) * jump;
        EXPECT_LT((after[kPoints + j].xyz() - expected).length(), 60.0f) << j;
    }
}

// Settling on the processor against the same number of steps on the GPU:
// level, sloping and diagonal spans, a rope twice, and one that sags onto a
// hill, whose ground holds it up. (A rope far shorter than rope 0 is
// crumpled by the shared rest length and tumbles chaotically: it is left
// out, as no two ways of summing would agree on it.)
TEST_F(RopeTest, SettlingOnTheProcessorMatchesTheSameSteps) {
    std::vector<float> heights(256 * 256);
    for (int i = 0; i < 256; ++i) {
        for (int j = 0; j < 256; ++j) {
            const float di = static_cast<float>(i) - 127.5f, dj = static_cast<float>(j) - 120.0f;
            heights[static_cast<size_t>(i) * 256 + j] = 150.0f * std::exp(-(di * di + dj * dj) / 150.0f) - 20.0f;
        }
    }
    GLuint hill = 0;
    glGenTextures(1, &hill);
    glBindTexture(GL_TEXTURE_2D, hill);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA16F_ARB, 256, 256, 0, GL_ALPHA, GL_FLOAT, heights.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);

    const std::vector<RopeAnchor> anchors = {
        kSpan,
        {Vector3(500.0f, 2000.0f, -480.0f), Vector3(3800.0f, 2300.0f, -553.0f)},
        {Vector3(-4000.0f, -4000.0f, 300.0f), Vector3(-1900.0f, -1900.0f, 420.0f)},
        kSpan,
        {Vector3(-1500.0f, -1200.0f, 160.0f), Vector3(1500.0f, -1250.0f, 150.0f)},  // over the hill
    };
    constexpr int kSteps = 240;
    auto settledOnGpu = [&] {
        setupRopes(anchors);
        for (int k = 0; k < kSteps; ++k) ropes.step(kDt, hill, kGroundSize, k + 1 == kSteps);
    };
    auto settledOnCpu = [&] {
        setupRopes(anchors);
        ropes.settle(kSteps, kDt, hill, kGroundSize);
    };
    auto farthest = [](const std::vector<P4>& a, const std::vector<P4>& b, int& where) {
        float m = 0.0f;
        for (size_t i = 0; i < a.size(); ++i) {
            const float d = (a[i].xyz() - b[i].xyz()).length();
            if (d > m) m = d, where = static_cast<int>(i);
        }
        return m;
    };

    settledOnGpu();
    const std::vector<P4> gpu = points();
    const int gpuRing = ropes.ring;
    // The hill holds its rope up, far above the free sag of the level span.
    EXPECT_GT(gpu[4 * kPoints + 64].z, gpu[64].z + 50.0f);
    settledOnCpu();
    const std::vector<P4> cpu = points();
    EXPECT_EQ(gpuRing, ropes.ring);
    int where = 0;
    const float apart = farthest(gpu, cpu, where);
    RecordProperty("settledApart", std::to_string(apart));
    EXPECT_LT(apart, 0.25f) << "rope " << where / kPoints << " point " << where % kPoints;
    for (size_t i = 0; i < cpu.size(); ++i) EXPECT_EQ(gpu[i].w, cpu[i].w);

    // Both go on alike: the history targets hold the same motion.
    std::vector<P4> gpuLater, cpuLater;
    settledOnGpu();
    for (int k = 0; k < 60; ++k) step(kDt, false);
    step(1.0f / 20.0f, true);
    gpuLater = points();
    settledOnCpu();
    for (int k = 0; k < 60; ++k) step(kDt, false);
    step(1.0f / 20.0f, true);
    cpuLater = points();
    EXPECT_LT(farthest(gpuLater, cpuLater, where), 0.5f) << "rope " << where / kPoints << " point " << where % kPoints;
    glDeleteTextures(1, &hill);
}

TEST_F(RopeTest, MovedAnchorIsPinnedInTheNextStep) {
    setupRopes({kSpan, kSpan});
    for (int k = 0; k < 5; ++k) step();
    ropes.anchors[1].start += Vector3(0.0f, 3.0f, -2.0f);  // a small move: no carrying along
    step();
    const std::vector<P4> p = points();
    EXPECT_LT((p[kPoints].xyz() - ropes.anchors[1].start).length(), 1e-4f);
    EXPECT_LT((p[0].xyz() - kSpan.start).length(), 1e-4f);
    EXPECT_LT((p[2 * kPoints - 1].xyz() - kSpan.end).length(), 1e-4f);
    for (const RenderTarget& target : ropes.targets) {
        EXPECT_LT((texels(target)[kPoints].xyz() - ropes.anchors[1].start).length(), 1e-4f);
    }
}

TEST_F(RopeTest, OnlyTheRopesInUseStepTheOthersKeepTheirPoints) {
    // Three equal spans; the third is not in use.
    setupRopes({kSpan, kSpan, kSpan});
    EXPECT_EQ(3, ropes.ropesInUse);
    step();
    const std::vector<P4> start = points();
    ropes.ropesInUse = 2;
    for (int s = 0; s < 5; ++s) step();
    const std::vector<P4> after = points();
    const std::size_t n = static_cast<std::size_t>(kPoints);
    const std::vector<P4> rope0(after.begin(), after.begin() + n), rope1(after.begin() + n, after.begin() + 2 * n);
    const std::vector<P4> rope2Before(start.begin() + 2 * n, start.end()), rope2(after.begin() + 2 * n, after.end());
    EXPECT_GT(largestMove(std::vector<P4>(start.begin(), start.begin() + n), rope0), 0.0f);
    EXPECT_EQ(0.0f, largestMove(rope0, rope1));  // the two in use move alike
    EXPECT_EQ(0.0f, largestMove(rope2Before, rope2));
    // Its rows of the state targets are not written either.
    const std::vector<P4> state = texels(ropes.finalTarget());
    EXPECT_EQ(0.0f, largestMove(rope2Before, std::vector<P4>(state.begin() + 2 * n, state.end())));
    EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
}

TEST_F(RopeTest, WarmUpLeavesEveryRopeTargetAndTheStateAsTheyWere) {
    setupRopes({kSpan, kSpan});
    step();
    std::vector<std::vector<P4>> before;
    for (const RenderTarget& target : ropes.targets) before.push_back(texels(target));
    const std::vector<P4> pointsBefore = points();
    const int ring = ropes.ring;
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    const GLenum caps[] = {GL_DEPTH_TEST, GL_CULL_FACE, GL_BLEND, GL_SCISSOR_TEST, GL_STENCIL_TEST};
    std::vector<GLboolean> enabled;
    for (GLenum cap : caps) enabled.push_back(glIsEnabled(cap));

    ropes.warmUp(ground);

    for (int k = 0; k < 4; ++k) EXPECT_EQ(0.0f, largestMove(before[k], texels(ropes.targets[k]))) << "target " << k;
    EXPECT_EQ(0.0f, largestMove(pointsBefore, points()));
    EXPECT_EQ(ring, ropes.ring);
    GLint framebuffer = -1, after[4];
    glGetIntegerv(GL_FRAMEBUFFER_BINDING_EXT, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, after);
    EXPECT_EQ(0, framebuffer);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(viewport[i], after[i]);
    for (std::size_t i = 0; i < enabled.size(); ++i) EXPECT_EQ(enabled[i], glIsEnabled(caps[i])) << "capability " << i;
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

    // The next step goes on from the same points as without the warm-up.
    step();
    const std::vector<P4> warmed = points();
    setupRopes({kSpan, kSpan});
    step();
    step();
    EXPECT_EQ(0.0f, largestMove(warmed, points()));
}
