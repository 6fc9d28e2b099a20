// The walking pylon's story: the skeleton through shaking, walking,
// relocations and rest, and the cable anchors it publishes.
#include "demo/walkingPylon.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "render/ropeSimulation.h"

namespace {

// A line of ten pylons 3000 apart on a gently sloping ground.
class PylonStory : public testing::Test {
protected:
    // Ten pylons along +y at x -12471 stand on the sloping ground. Ten cable mounts are in pylon
    // space. Four bones form two chains under boneRoot, and pylon 7 is the one that walks.
    void SetUp() override {
        for (int i = 0; i < 10; ++i) {
            // Pylon i stands at y = -7906 + 3000 i, so pylon 7 is at 13094.
            const float y = -7906.0f + 3000.0f * i;
            pylons.push_back(Matrix4::translation(Vector3(-12471.0f, y, ground(-12471.0f, y))));
        }
        const Vector3 mounts[10] = {{-40, 0, 160}, {40, 0, 160},  {-60, 0, 160}, {60, 0, 160},  {-60, 0, 130},
                                    {60, 0, 130},  {-80, 0, 130}, {80, 0, 130},  {-40, 0, 190}, {40, 0, 190}};
        std::copy(mounts, mounts + 10, cableMounts);
        // bones[0] and [1] hang from the root; [2] hangs under [0], [3] under [1].
        TransformNode* upper0 = story.boneRoot.addChild();
        TransformNode* upper1 = story.boneRoot.addChild();
        story.bones[0] = upper0;
        story.bones[1] = upper1;
        story.bones[2] = upper0->addChild();
        story.bones[3] = upper1->addChild();

        line.pylonMatrices = pylons;
        line.pylonCount = 10;
        // With pylon 7 falling, spans 6 (pylons 6 to 7) and 7 (7 to 8) are the ones that follow
        // it.
        line.fallingPylon = 7;

        frame.sunPosition = Vector3(100000.0f, 0.0f, 3000.0f);
        // The story samples the same plane the pylons were placed on.
        frame.groundHeight = [](float x, float y) { return ground(x, y); };
    }

    // A plane: at pylon 0, (-12471, -7906), it gives -124.71 + 158.12 + 50 = 83.41.
    static float ground(float x, float y) { return 0.01f * x - 0.02f * y + 50.0f; }

    // Runs frames at `fps` from t0 up to (not including) t1; calls `each` after every frame.
    template <typename F>
    void run(float t0, float t1, float fps, F each) {
        // The first frame is the one at or after t0. Story time T is t/4, so one unit of T is four
        // seconds. With t0 = 127.2 and 30 fps the loop starts at k = 3816.
        const int first = static_cast<int>(std::ceil(t0 * fps));
        for (int k = first; k / fps < t1; ++k) {
            const float t = k / fps;
            story.animate(t, 0.25f * t, line, frame);
            each(t);
        }
    }
    void run(float t0, float t1, float fps = 30.0f) {
        run(t0, t1, fps, [](float) {});
    }

    // Elements 12 to 14 of the base matrix are its translation.
    Vector3 baseTranslation() const { return Vector3(base[12], base[13], base[14]); }

    std::vector<Matrix4> pylons;
    PylonLine line;
    WalkingPylon story;
    // These references are members declared after line and story, so they bind to already-built
    // objects.
    Vector3 (&cableMounts)[10] = line.cableMounts;
    TransformNode& boneRoot = story.boneRoot;
    Matrix4& base = story.fallingPylonBase;
    Matrix4 (&animated)[8] = line.bonePaletteAnimated;
    PylonFrame frame;
};

}  // namespace

TEST_F(PylonStory, StandsLikeTheOthersBeforeTheStrikeTakesHold) {
    // Up to T 21.0851 every bone is the identity, and span f runs from pylon f's mount to pylon
    // f+1's.
    run(0.0f, 4.0f * 21.0851f);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(identityMatrix4, animated[i]) << i;
    EXPECT_EQ(identityMatrix4, base);
    // Every cable hangs from the mounts of standing pylons.
    for (int f = 0; f < 9; ++f) {
        for (int k = 0; k < 10; ++k) {
            EXPECT_EQ(transformPoint(pylons[f], cableMounts[k]), cableAnchor(line, f, k).start);
            EXPECT_EQ(transformPoint(pylons[f + 1], cableMounts[k]), cableAnchor(line, f, k).end);
        }
    }
    EXPECT_EQ(0, story.relocations());
}

TEST_F(PylonStory, ShakingMovesTheTopButKeepsTheLegsPlanted) {
    run(0.0f, 90.0f);
    EXPECT_NE(identityMatrix4, animated[0]);
    // Ground contact: the root's height offset is the ground under it,
    // relative to the pylon's own foot.
    const float rx = pylons[7][12] + boneRoot.local[12];
    const float ry = pylons[7][13] + boneRoot.local[13];
    EXPECT_NEAR(ground(rx, ry) - pylons[7][14], boneRoot.local[14], 1e-3f);
    EXPECT_GT(std::fabs(boneRoot.local[12]), 0.5f);  // the top sways sideways
    // The cables of spans 6 and 7 follow the root.
    for (int k = 0; k < 10; ++k) {
        // Both ends at pylon 7 pass through palette entry 0, while span 6's far end stays on the
        // still pylon 6.
        EXPECT_EQ(transformPoint(pylons[7], transformPoint(animated[0], cableMounts[k])), cableAnchor(line, 6, k).end);
        EXPECT_EQ(transformPoint(pylons[7], transformPoint(animated[0], cableMounts[k])),
                  cableAnchor(line, 7, k).start);
        EXPECT_EQ(transformPoint(pylons[6], cableMounts[k]), cableAnchor(line, 6, k).start);
    }
    for (int i = 5; i < 8; ++i) EXPECT_EQ(identityMatrix4, animated[i]);
}

TEST_F(PylonStory, WalksAlongItsMinusYAxisAndTurnsLeft) {
    run(0.0f, 4.0f * 31.8f);
    EXPECT_FALSE(story.walking);
    const Vector3 before = baseTranslation();
    run(4.0f * 31.8f, 4.0f * 32.0f);
    EXPECT_TRUE(story.walking);
    // 80 units per unit of T along -y while not turning.
    const Vector3 moved = baseTranslation() - before;
    EXPECT_NEAR(0.0f, moved.x, 1e-3f);
    // Distance is tied to the phase at 20 units per phase unit, measured from a phase of 0.3 when
    // walking starts.
    EXPECT_NEAR(-20.0f * (story.walkPhase - 0.3f), moved.y, 1e-2f);
    EXPECT_GT(story.walkPhase, 0.3f);
    run(4.0f * 32.0f, 4.0f * 35.7f);
    // base[0] and base[1] form the first column. A positive base[1] means the x axis turned toward
    // +y, a left turn about +z.
    EXPECT_GT(base[0], 0.0f);
    // Turned left by walkStep * pi / 100 per frame: 0.2 * pi over the 3.7 units.
    EXPECT_NEAR(std::cos(0.01f * 3.14159265f * 4.0f * 3.7f), base[0], 0.02f);
    EXPECT_GT(base[1], 0.0f);
}

TEST_F(PylonStory, RelocationRestartsThePhaseThenTakesOneLargeStep) {
    run(0.0f, 4.0f * 38.2f);
    ASSERT_FALSE(story.firstRelocationDone);
    // Taken before the jump, so the away-from-sun direction is measured from where the walk ended.
    const Vector3 walkedTo = transformPoint(pylons[7], Vector3(boneRoot.local[12], boneRoot.local[13], 0.0f));
    const float t = 4.0f * 38.2f + 0.02f;
    story.animate(t, 0.25f * t, line, frame);
    EXPECT_TRUE(story.firstRelocationDone);
    EXPECT_EQ(1, story.relocations());
    EXPECT_FLOAT_EQ(0.15f, story.walkPhase);
    EXPECT_FLOAT_EQ(0.15f, story.walkStep);
    // Relocated next to the first target, walking away from the sun.
    const Vector3 pos = transformPoint(pylons[7], Vector3(boneRoot.local[12], boneRoot.local[13], 0.0f));
    EXPECT_NEAR(13055.0f, pos.x, 25.0f);
    EXPECT_NEAR(4881.0f, pos.y, 25.0f);
    Vector3 away = walkedTo - frame.sunPosition;
    away.z = 0.0f;
    away.normalize();
    // The walk runs along the base's -y axis, so minus column 1 is the walking direction.
    EXPECT_NEAR(away.x, -base[4], 1e-2f);
    EXPECT_NEAR(away.y, -base[5], 1e-2f);

    const Vector3 before = baseTranslation();
    const float t2 = t + 1.0f / 30.0f;
    story.animate(t2, 0.25f * t2, line, frame);
    // The next phase comes from T since 31.8, not from 0.15. At T ≈ 38.2133 it is 25.653 + 0.15 =
    // 25.803, so the base moves about 20 * 25.653 ≈ 513 units in one frame.
    const float phase = (0.25f * t2 - 31.8f) * 4.0f + 0.15f;
    EXPECT_FLOAT_EQ(phase, story.walkPhase);
    EXPECT_NEAR(20.0f * (phase - 0.15f), (baseTranslation() - before).length(), 0.05f);
}

TEST_F(PylonStory, SecondRelocationGoesToTheSeaAndSwitchesOnShadows) {
    bool checked = false;
    run(0.0f, 4.0f * 43.7f + 0.5f, 30.0f, [&](float) {
        // Checks only the first frame after the second relocation.
        if (!story.secondRelocationDone || checked) return;
        checked = true;
        EXPECT_TRUE(story.pylonShadows());
        EXPECT_EQ(2, story.relocations());
        // Walking along (0.6923, 0.7092), standing 1600 short of the target.
        const Vector3 u = Vector3(0.6923f, 0.7092f, 0.0f).normalized();
        EXPECT_NEAR(u.x, -base[4], 1e-4f);
        EXPECT_NEAR(u.y, -base[5], 1e-4f);
        const Vector3 pos = transformPoint(pylons[7], Vector3(boneRoot.local[12], boneRoot.local[13], 0.0f));
        // 1600 short of (3388, 5005) along the direction gives about (2280.3, 3870.3).
        EXPECT_NEAR(3388.0f - 1600.0f * 0.6923f, pos.x, 25.0f);
        EXPECT_NEAR(5005.0f - 1600.0f * 0.7092f, pos.y, 25.0f);
    });
    EXPECT_TRUE(checked);
}

TEST_F(PylonStory, RestPhaseChosenAfter48Point2AndWalkEndsWhenTheGapGrows) {
    run(0.0f, 4.0f * 48.2f);
    EXPECT_LT(story.restPhase, 0.0f);
    bool chosen = false;
    float expectedRest = 0.0f;
    float gap = 0.0f;
    bool stopped = false;
    run(4.0f * 48.2f, 4.0f * 52.0f, 30.0f, [&](float t) {
        if (!story.mayRest) {
            EXPECT_LT(story.restPhase, 0.0f);
            return;
        }
        if (!chosen) {
            chosen = true;
            // restPhase is the next multiple of 4 above the phase: a phase of 9.3 gives 4 * (1 +
            // 2) = 12.
            expectedRest = 4.0f * (1.0f + std::floor(story.walkPhase / 4.0f));
            EXPECT_FLOAT_EQ(expectedRest, story.restPhase);
            EXPECT_FALSE(story.resting);
            gap = std::fabs(expectedRest - story.walkPhase);
            return;
        }
        EXPECT_FLOAT_EQ(expectedRest, story.restPhase);
        if (stopped) return;
        const float g = std::fabs(expectedRest - story.walkPhase);
        // The gap to restPhase shrinks while walking toward it. The first frame it grows, the
        // pylon rests and restTime records that frame's t.
        if (g <= gap) {
            EXPECT_FALSE(story.resting);
            gap = g;
        } else {
            EXPECT_TRUE(story.resting);
            EXPECT_FLOAT_EQ(t, story.restTime);
            stopped = true;
        }
    });
    EXPECT_TRUE(stopped);
    // Once resting, the walk phase stands still.
    const float phase = story.walkPhase;
    run(4.0f * 52.0f, 4.0f * 53.0f);
    EXPECT_EQ(phase, story.walkPhase);
}

TEST(PylonRelocate, TurnsTheWalkingDirectionOntoU) {
    const Vector3 directions[] = {{1, 0, 0},        {0, 1, 0}, {-1, 0, 0}, {0, -1, 0}, {0.6923f, 0.7092f, 0},
                                  {-0.6f, -0.8f, 0}};
    for (const Vector3& d : directions) {
        const Vector3 u = d.normalized();
        Matrix4 base = Matrix4::rotation(0.7f, Vector3(0, 0, 1));
        // relocate keeps the given translation and turns -y onto u, whatever rotation the base
        // had.
        WalkingPylon::relocate(base, Vector3(10, 20, 0), u);
        EXPECT_NEAR(u.x, -base[4], 1e-5f);
        EXPECT_NEAR(u.y, -base[5], 1e-5f);
        EXPECT_FLOAT_EQ(10.0f, base[12]);
        EXPECT_FLOAT_EQ(20.0f, base[13]);
    }
}
