/*
 * Pins down the thread-local linear congruential generator and the float, range, sign and gaussian
 * draws built on it. It also covers RandomRun, which draws from the current sequence and returns
 * it to the thread, Catmull-Rom spline evaluation over strided keys, and the seeded value-noise
 * table. NoiseGenerator::init reseeds the calling thread's generator and fills a (2^lastOctave +
 * 1)-square table with random01 values. noise2D interpolates between cells, and fractalNoise sums
 * octaves with frequency 2^k and weight persistence^k, reading both fields at call time. Several
 * tests reseed and redraw to rebuild the exact values a function consumed.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "math/noise.h"
#include "math/random.h"
#include "math/spline.h"

namespace {

TEST(Random, MatchesTheClassicLinearCongruentialSequence) {
    // state = state * 214013 + 2531011, output bits 16..30.
    randomSeed(1);
    // From seed 1, 1*214013 + 2531011 = 2745024, and bits 16 and up give 2745024 >> 16 = 41.
    EXPECT_EQ(41, randomNext());
    EXPECT_EQ(18467, randomNext());
    EXPECT_EQ(6334, randomNext());
    randomSeed(0);
    // From seed 0 the state becomes 2531011, and 2531011 >> 16 = 38.
    EXPECT_EQ(38, randomNext());
}

TEST(Random, SeedReproducesTheSameDraws) {
    // Reseeds first, so two calls of the lambda must match value for value, gaussian draws
    // included.
    auto draw = [] {
        randomSeed(12334);
        std::vector<float> values;
        for (int i = 0; i < 50; ++i) {
            values.push_back(random01());
            values.push_back(randomRange(-3, 7));
            values.push_back(randomSign());
            values.push_back(randomGaussian(2, 0.5f));
        }
        return values;
    };
    const std::vector<float> first = draw();
    EXPECT_EQ(first, draw());
}

TEST(Random, StateResumesTheSequenceAndEachThreadHasItsOwn) {
    randomSeed(2348);
    for (int i = 0; i < 10; ++i) randomNext();
    // The state after ten draws is saved so the sequence can be resumed from that point, here and
    // in the helper thread.
    const std::uint32_t state = randomState();
    std::vector<int> expected;
    for (int i = 0; i < 5; ++i) expected.push_back(randomNext());

    // A thread that seeds and draws does not move this thread's sequence,
    // and its own state carries over to here.
    std::uint32_t helperState = 0;
    std::vector<int> helperDraws;
    randomSeed(state);
    // The helper seeds its own thread's state with the same value, so its first three draws repeat
    // expected[0..2] without moving this thread's sequence.
    std::thread helper([&] {
        randomSeed(state);
        for (int i = 0; i < 3; ++i) helperDraws.push_back(randomNext());
        helperState = randomState();
    });
    helper.join();
    std::vector<int> here;
    for (int i = 0; i < 5; ++i) here.push_back(randomNext());
    EXPECT_EQ(expected, here);
    EXPECT_EQ(std::vector<int>(expected.begin(), expected.begin() + 3), helperDraws);
    // Seeding with the helper's final state resumes after its three draws, at expected[3].
    randomSeed(helperState);
    EXPECT_EQ(expected[3], randomNext());
}

TEST(Random, ARunDrawsTheSameNumbersAndHandsTheSequenceBack) {
    randomSeed(4545);
    std::vector<float> expected;
    // Alternates integer draws and unit draws, so the run has to consume the sequence the same way
    // for both kinds.
    for (int i = 0; i < 20; ++i) expected.push_back(i % 2 ? random01() : static_cast<float>(randomNext()));
    const int after = randomNext();

    randomSeed(4545);
    std::vector<float> drawn;
    {
        // When the run's scope ends, the thread's sequence carries on after the run's twenty
        // draws, as if they had been drawn directly.
        RandomRun run;
        for (int i = 0; i < 20; ++i) drawn.push_back(i % 2 ? run.next01() : static_cast<float>(run.next()));
    }
    EXPECT_EQ(expected, drawn);
    EXPECT_EQ(after, randomNext());
}

TEST(Random, RangesAndSigns) {
    randomSeed(7);
    for (int i = 0; i < 2000; ++i) {
        const float r = random01();
        ASSERT_GE(r, 0.0f);
        ASSERT_LE(r, 1.0f);
        const float s = randomSign();
        ASSERT_TRUE(s == 1.0f || s == -1.0f);
        ASSERT_TRUE(std::isfinite(randomGaussian(0, 1)));
    }
    // Equal bounds leave no span, so the bound itself comes back.
    EXPECT_EQ(2.5f, randomRange(2.5f, 2.5f));
}

TEST(Random, UnitDrawIsValueOver32767) {
    randomSeed(99);
    const int next = randomNext();
    randomSeed(99);
    // The largest output, 32767, maps to exactly 1.0, which is why the range check above allows 1.
    EXPECT_EQ(static_cast<float>(next) * (1.0f / 32767.0f), random01());
}

TEST(Spline, PassesThroughKeysAndRespectsStride) {
    // Two interleaved channels: 0, 2, 1, 5 and 10, 20, 30, 40.
    const float keys[] = {0, 10, 2, 20, 1, 30, 5, 40};
    for (int i = 0; i < 3; ++i) {
        // At integer t the curve passes through key t of the channel.
        EXPECT_FLOAT_EQ(keys[2 * i], evaluateSpline(keys, 2, 4, static_cast<float>(i)));
        EXPECT_FLOAT_EQ(keys[2 * i + 1], evaluateSpline(keys + 1, 2, 4, static_cast<float>(i)));
    }
    // Evenly spaced keys on a line stay on the line between the keys.
    EXPECT_NEAR(25.0f, evaluateSpline(keys + 1, 2, 4, 1.5f), 1e-5f);
    // Negative t is the first key.
    EXPECT_FLOAT_EQ(0.0f, evaluateSpline(keys, 2, 4, -3.0f));
}

TEST(Spline, TwoKeysGiveAStraightLine) {
    const float keys[] = {2, 6};
    const Spline spline{keys, 2};
    for (float t : {0.0f, 0.25f, 0.5f, 0.9f}) EXPECT_NEAR(2 + 4 * t, evaluate(spline, t), 1e-5f) << t;
}

TEST(Spline, HermiteSegmentWithCatmullRomTangents) {
    // Segment 1 of keys 0, 1, 3, 2: m0 = (3 - 0)/2, m1 = (2 - 1)/2.
    const float keys[] = {0, 1, 3, 2};
    const float m0 = 1.5f, m1 = 0.5f, p0 = 1, p1 = 3;
    // c3 = 1.5 + 0.5 - 2*2 = -2 and c2 = 2 - 1.5 + 2 = 2.5. At f = 0.3 the segment gives 1 + 0.45
    // + 0.225 - 0.054 = 1.621.
    const float c3 = m0 + m1 - 2 * (p1 - p0);
    const float c2 = p1 - p0 - m0 - c3;
    const float f = 0.3f;
    EXPECT_NEAR(p0 + m0 * f + c2 * f * f + c3 * f * f * f, evaluateSpline(keys, 1, 4, 1.3f), 1e-5f);
}

TEST(Spline, EndOfTheKeysIsTheLastKey) {
    const float keys[] = {1, 4, 9};
    // A t at or past the last index returns the last key. A single key is returned for any t.
    EXPECT_FLOAT_EQ(9.0f, evaluateSpline(keys, 1, 3, 2.0f));
    EXPECT_FLOAT_EQ(9.0f, evaluateSpline(keys, 1, 3, 7.5f));
    EXPECT_FLOAT_EQ(1.0f, evaluateSpline(keys, 1, 1, 0.5f));
}

TEST(Noise, CosineInterpolateRunsFromBToA) {
    // The weight runs from b at 0 to a at 1, the reverse of the usual lerp argument order.
    EXPECT_FLOAT_EQ(3.0f, cosineInterpolate(1, 3, 0));
    EXPECT_FLOAT_EQ(1.0f, cosineInterpolate(1, 3, 1));
    EXPECT_FLOAT_EQ(2.0f, cosineInterpolate(1, 3, 0.5f));
}

TEST(Noise, TableIsFilledFromTheSeededGenerator) {
    NoiseGenerator noise;
    noise.init(1234, 1, 6, 2, 0.5f);
    // A last octave of 6 makes the table 2^6 + 1 = 65 cells on a side.
    EXPECT_EQ(65, noise.size);
    ASSERT_EQ(65u * 65u, noise.table.size());
    randomSeed(1234);
    // init reseeds this thread's generator and fills the table in order from random01, so
    // reseeding here and drawing reproduces each cell.
    for (float value : noise.table) ASSERT_EQ(random01(), value);

    NoiseGenerator twin;
    twin.init(1234, 1, 6, 2, 0.5f);
    EXPECT_EQ(noise.table, twin.table);
    // Re-init replaces the table.
    twin.init(99, 1, 2, 2, 0.5f);
    // A last octave of 2 makes a 5 x 5 table.
    EXPECT_EQ(25u, twin.table.size());
}

TEST(Noise, Noise2DInterpolatesTheTableCells) {
    NoiseGenerator noise;
    noise.init(5, 1, 2, 2, 0.5f);  // 5 x 5
    const auto& t = noise.table;
    const int n = noise.size;
    // At integer coordinates the value is the cell (row x, column y).
    EXPECT_FLOAT_EQ(t[2 * n + 3], noise.noise2D(2, 3));
    // Halfway along x between rows 1 and 2 at column 0.
    EXPECT_FLOAT_EQ((t[1 * n + 0] + t[2 * n + 0]) / 2, noise.noise2D(1.5f, 0));
    // Halfway along y.
    EXPECT_FLOAT_EQ((t[1 * n + 1] + t[1 * n + 2]) / 2, noise.noise2D(1, 1.5f));
}

TEST(Noise, EdgeOfTheTableUsesTheNearestCell) {
    NoiseGenerator noise;
    noise.init(5, 1, 2, 2, 0.5f);
    const int last = noise.size - 1;
    const auto& t = noise.table;
    // At the last index there is no next cell to blend with, so the value is the cell itself.
    EXPECT_FLOAT_EQ(t[last * noise.size + last], noise.noise2D(4, 4));
    EXPECT_FLOAT_EQ(t[last * noise.size + 2], noise.noise2D(4, 2));
    // fractalNoise over the closed unit square stays finite and in range.
    for (float x : {0.0f, 0.5f, 1.0f}) {
        for (float y : {0.0f, 1.0f}) {
            // With octaves 1 and 2 the coordinates reach at most 4 = the last index. Table values
            // lie in [0,1], so the sum is at most 0.5 + 0.25 = 0.75.
            const float v = noise.fractalNoise(x, y);
            EXPECT_GE(v, 0.0f);
            EXPECT_LE(v, 0.75f);
        }
    }
}

TEST(Noise, FractalNoiseSumsWeightedOctaves) {
    NoiseGenerator noise;
    noise.init(77, 1, 3, 2, 0.5f);
    const float x = 0.3f, y = 0.6f;
    const float expected =
        noise.noise2D(x * 2, y * 2) * 0.5f + noise.noise2D(x * 4, y * 4) * 0.25f + noise.noise2D(x * 8, y * 8) * 0.125f;
    EXPECT_FLOAT_EQ(expected, noise.fractalNoise(x, y));

    // Octaves or persistence changed after init are summed as they now are.
    noise.lastOctave = 2;
    noise.persistence = 0.25f;
    // The new persistence gives weights 0.25 and 0.25^2 = 0.0625 over the two remaining octaves.
    EXPECT_FLOAT_EQ(noise.noise2D(x * 2, y * 2) * 0.25f + noise.noise2D(x * 4, y * 4) * 0.0625f,
                    noise.fractalNoise(x, y));
}

}  // namespace
