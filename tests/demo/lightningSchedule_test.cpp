// The storm's strike schedule: timing, the strikes aimed at the pylon, the end.
#include "demo/lightningSchedule.h"

#include <gtest/gtest.h>

#include "math/random.h"

namespace {

// The seed is set before each test, so the random strike pattern repeats. The references give
// short names to fields of the one strike that update writes.
class Storm : public testing::Test {
protected:
    void SetUp() override { randomSeed(12334); }
    // The clock passes seconds, and a quarter of them as cue time, so cue 15.5 falls at 62 s. 6000
    // is the cloud height; strikes start 1000 below it.
    void at(float t) { schedule.update(t, 0.25f * t, 6000.0f, pylonBase, strike); }

    const Vector3 pylonBase{-12471.0f, 13094.0f, -420.0f};
    Strike strike;
    BoltNode& root = strike.boltRoot;
    Vector3& strikeStart = strike.strikeStart;
    Vector3 (&lights)[2][5] = strike.boltLights;
    bool& active = strike.strikeActive;
    int& lightCount = strike.strikeLightCount;
    LightningSchedule schedule;
};

}  // namespace

TEST_F(Storm, NoStrikeBeforeTheStorm) {
    // Half-second steps up to 62 s, the lightningStart cue times four; no bolt grows and the
    // window is never entered.
    for (float t = 0.0f; t < 4.0f * 15.5f; t += 0.5f) at(t);
    EXPECT_EQ(0, active);
    EXPECT_EQ(nullptr, root.next);
    EXPECT_FALSE(schedule.windowEntered);
}

TEST_F(Storm, StrikesComeAndGoWithShortPauses) {
    int strikes = 0;
    bool wasActive = false;
    float lastStart = 0.0f;
    for (int k = 0; k < 300; ++k) {  // 10 s at 30 fps from T 16
        const float t = 64.0f + k / 30.0f;
        at(t);
        if (active && !wasActive) {
            ++strikes;
            EXPECT_EQ(5, lightCount);
            EXPECT_EQ(t, schedule.lastStrikeTime);
            EXPECT_GE(schedule.strikeInterval, 0.15f);
            EXPECT_LE(schedule.strikeInterval, 0.3f);
            EXPECT_FLOAT_EQ(5000.0f, strikeStart.z);  // cloud height - 1000
            if (strikes > 1) {
                // A new strike begins within 0.9 s of the last: at most a 0.3 interval, then the
                // pause and a frame of slack.
                EXPECT_LT(t - lastStart, 0.3f + 0.5f + 0.1f);
            }
            lastStart = t;
        }
        if (!active && wasActive) {
            EXPECT_EQ(0, lightCount);
            // When a strike ends, its lights are sent far away rather than left where it struck.
            for (int i = 0; i < 5; ++i) EXPECT_EQ(Vector3(kFarAway, kFarAway, kFarAway), lights[1][i]);
        }
        wasActive = active;
    }
    EXPECT_GT(strikes, 10);
}

TEST_F(Storm, BoltsBetween77And83SecondsHitThePylon) {
    int aimed = 0;
    bool wasActive = false;
    // The window runs from 77.21 s, just past aimedStrikesStart at 19.3 times four, to 83.4 s,
    // aimedStrikesEnd times four.
    for (float t = 4.0f * 19.3f + 0.01f; t < 4.0f * 20.85f; t += 1.0f / 30.0f) {
        at(t);
        if (active && !wasActive) {
            ++aimed;
            // A bolt's end must lie on the pylon's axis and between its base and 200 units above
            // it.
            const Vector3 end = boltEnd(&root, strikeStart);
            EXPECT_NEAR(pylonBase.x, end.x, 0.05f);
            EXPECT_NEAR(pylonBase.y, end.y, 0.05f);
            EXPECT_GE(end.z, pylonBase.z - 0.05f);
            EXPECT_LE(end.z, pylonBase.z + 200.05f);
            // The lights from the end start at the bolt's lower part.
            EXPECT_LT(lights[1][4].z, lights[1][0].z);
        }
        wasActive = active;
    }
    EXPECT_GT(aimed, 5);
}

TEST_F(Storm, LightsGoOutForGoodAfter39Point7) {
    for (float t = 4.0f * 39.0f; t < 4.0f * 39.7f; t += 1.0f / 30.0f) at(t);
    at(4.0f * 39.71f);
    EXPECT_EQ(0, active);
    EXPECT_EQ(0, lightCount);
    EXPECT_EQ(Vector3(kFarAway, kFarAway, kFarAway), lights[0][0]);
    // The last bolt is remembered; if the same pointer is still there after a further 4 s, no new
    // strike was grown after the end cue.
    const BoltNode* bolt = root.next.get();
    for (float t = 4.0f * 40.0f; t < 4.0f * 41.0f; t += 1.0f / 30.0f) at(t);
    EXPECT_EQ(bolt, root.next.get());  // no new bolt grows
    EXPECT_EQ(0, active);
}
