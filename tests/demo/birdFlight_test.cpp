// The birds' flight: waking, take-off, steering, and setting out anew by the
// sea; and the random numbers it draws (none before the birds wake).
#include "demo/birdFlight.h"

#include <gtest/gtest.h>

#include <cmath>

#include "demo/cueSheet.h"
#include "math/random.h"

namespace {

Vector3 forward(const Matrix4& m) { return Vector3(-m[0], -m[1], -m[2]); }
Vector3 position(const Matrix4& m) { return Vector3(m[12], m[13], m[14]); }

BirdFlock perchedFlock(int n) {
    BirdFlock flock;
    flock.reset(n);
    flock.birdsPerched = true;
    for (int i = 0; i < n; ++i) {
        flock.birdDelay[static_cast<std::size_t>(i)] = 0.1f * static_cast<float>(i);
        flock.birdMatrices[static_cast<std::size_t>(i)][12] = 10.0f * static_cast<float>(i);
    }
    return flock;
}

// The next value of the generator after `seed` and `draws` draws.
int nextAfter(std::uint32_t seed, int draws) {
    randomSeed(seed);
    for (int i = 0; i < draws; ++i) randomNext();
    return randomNext();
}

const Vector3 sun(1000.0f, 1000.0f, 50.0f);

}  // namespace

TEST(BirdFlight, NothingMovesOrDrawsBeforeTheBirdsWake) {
    BirdFlock flock = perchedFlock(50);
    const BirdFlock before = flock;
    BirdFlight flight;
    randomSeed(77);
    for (float T = 0.0f; T < cueTime(Cue::birdsLeave); T += 0.25f) flight.fly(T, 1.0f, sun, flock, nullptr);
    const int next = randomNext();
    EXPECT_EQ(nextAfter(77, 0), next) << "the generator was not touched";
    for (int i = 0; i < 50; ++i) {
        const std::size_t b = static_cast<std::size_t>(i);
        EXPECT_EQ(before.birdMatrices[b], flock.birdMatrices[b]);
        EXPECT_EQ(0.0f, flock.birdTime[b]);
        EXPECT_EQ(1, flock.birdOnRope[b]);
        EXPECT_EQ(1, flock.birdBodyOnly[b]);
    }
    EXPECT_TRUE(flock.birdsPerched);
}

TEST(BirdFlight, BirdWithoutDelayWakesAt17_6AndTakesOffAt18_35) {
    BirdFlock flock = perchedFlock(1);
    BirdFlight flight;
    SceneNode model;
    model.setKeyRange(0, 5);
    randomSeed(1);

    flight.fly(17.6f, 0.1f, sun, flock, &model);
    EXPECT_EQ(0.0f, flock.birdTime[0]);
    flight.fly(18.0f, 0.1f, sun, flock, &model);
    EXPECT_NEAR(1.6f, flock.birdTime[0], 1e-4f);  // waking: four keys per unit
    flight.fly(18.34f, 0.1f, sun, flock, &model);
    EXPECT_EQ(1, flock.birdOnRope[0]);
    EXPECT_NEAR(2.96f, flock.birdTime[0], 1e-4f);
    EXPECT_EQ(Vector3(), position(flock.birdMatrices[0]));
    const int untouched = randomNext();
    EXPECT_EQ(nextAfter(1, 0), untouched) << "no draws while waking";

    randomSeed(1);
    flight.fly(18.36f, 0.1f, sun, flock, &model);
    EXPECT_EQ(0, flock.birdOnRope[0]);
    EXPECT_EQ(0, flock.birdBodyOnly[0]);
    EXPECT_FALSE(flock.birdsPerched);
    EXPECT_NEAR(2.04f, flock.birdTime[0], 1e-4f);  // 3.04 stepped back one key
    EXPECT_EQ(0.5f, flock.birdDelay[0]);
    EXPECT_EQ(3, model.keyFirst);
    EXPECT_EQ(5, model.keyEnd);
    // It flew one step of 0.1 s at 100 units a second, drawing three numbers.
    EXPECT_NEAR(10.0f, position(flock.birdMatrices[0]).length(), 1e-3f);
    const int afterFlight = randomNext();
    EXPECT_EQ(nextAfter(1, 3), afterFlight);

    // The clock runs on continuously from there.
    flight.fly(18.5f, 0.1f, sun, flock, &model);
    EXPECT_NEAR(2.6f, flock.birdTime[0], 1e-4f);
}

TEST(BirdFlight, BirdsSteerTowardsTheFlockDirection) {
    BirdFlock flock = perchedFlock(2);
    BirdFlight flight;
    flight.flockDirection = Vector3(1.0f, 0.0f, 0.0f);
    // Bird 0 faces +y, across the flock's heading: it flies straight on.
    // Bird 1 faces -x, away from it: it turns towards +x until it flies
    // across the heading, where it stops turning.
    flock.birdMatrices[0] = Matrix4::rotation(-0.5f * 3.14159265f, Vector3(0, 0, 1));
    flock.birdMatrices[1] = Matrix4();
    flock.birdDelay.assign(2, 0.0f);
    flock.birdOnRope.assign(2, 0);
    randomSeed(5);
    const Vector3 start0 = position(flock.birdMatrices[0]);
    flight.fly(20.0f, 0.5f, sun, flock, nullptr);
    EXPECT_NEAR(0.0f, (forward(flock.birdMatrices[0]) - Vector3(0, 1, 0)).length(), 1e-5f);
    EXPECT_NEAR(0.0f, (position(flock.birdMatrices[0]) - start0 - Vector3(0, 50, 0)).length(), 1e-3f);
    float heading = dot(forward(flock.birdMatrices[1]), Vector3(1, 0, 0));
    EXPECT_GT(heading, -0.99f);
    for (int i = 0; i < 200; ++i) flight.fly(20.0f, 0.05f, sun, flock, nullptr);
    heading = dot(forward(flock.birdMatrices[1]), Vector3(1, 0, 0));
    EXPECT_NEAR(0.0f, heading, 0.1f);
}

TEST(BirdFlight, BirdsSetOutAnewBySeaFacingPlusX) {
    BirdFlock flock = perchedFlock(50);
    BirdFlight flight;
    randomSeed(3);
    for (float T = 17.0f; T < 30.0f; T += 0.05f) flight.fly(T, 0.2f, sun, flock, nullptr);
    for (int i = 0; i < 50; ++i) ASSERT_EQ(0, flock.birdOnRope[static_cast<std::size_t>(i)]) << i;

    // With no time passing, the birds stand where they set out.
    flight.fly(44.001f, 0.0f, Vector3(-300.0f, 400.0f, 90.0f), flock, nullptr);
    EXPECT_FALSE(flight.birdsRestartPending);
    EXPECT_NEAR(0.0f, (flight.flockDirection - Vector3(-0.6f, 0.8f, 0.0f)).length(), 1e-6f);
    for (int i = 0; i < 50; ++i) {
        const std::size_t b = static_cast<std::size_t>(i);
        EXPECT_NEAR(0.0f, (forward(flock.birdMatrices[b]) - Vector3(1, 0, 0)).length(), 1e-6f) << i;
        const Vector3 p = position(flock.birdMatrices[b]);
        EXPECT_LE(std::fabs(p.x - 2830.0f), 400.0f) << i;
        EXPECT_LE(std::fabs(p.y - 2805.0f), 400.0f) << i;
        EXPECT_LE(std::fabs(p.z + 450.0f), 40.0f) << i;
        // The clock restarts at 4 (1 - delay / 2), the take-off delay included.
        EXPECT_NEAR(4.0f * (0.001f - 0.5f * flock.birdDelay[b] + 1.0f), flock.birdTime[b], 1e-3f);
    }
    // Only once.
    const Vector3 p0 = position(flock.birdMatrices[0]);
    flight.fly(44.01f, 0.0f, sun, flock, nullptr);
    EXPECT_EQ(p0, position(flock.birdMatrices[0]));
}
