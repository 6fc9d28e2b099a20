#include "synth/effects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

using namespace synth;

TEST(InsertEffect, PerSampleShapes) {
    struct Case {
        float type, drive, a, b;
        float in, out;
    } cases[] = {
        // arctangent: drive 32 -> g 1; a 128 -> output gain 1/atan(1), so 1 stays 1.
        {1, 32, 128, 64, 1.0f, 1.0f},
        {1, 32, 128, 64, -0.5f, static_cast<float>(std::atan(-0.5) / std::atan(1.0))},
        // hard clip with drive 48 (g 2) and a 64 (gain 0.5).
        {2, 48, 64, 64, 0.3f, 0.3f},
        {2, 48, 64, 64, 0.9f, 0.5f},
        {2, 48, 64, 96, -0.25f, 0.5f * (-0.5f + 1.0f)},  // bias (96-64)/64 * 2 = 1
        // bit crusher with a 0: one step, scale 32768 g: clips, then XOR with the mask.
        {3, 32, 0, 0, 0.5f, 0.5f},
        {3, 32, 0, 0, 2.0f, 32767.0f / 32768.0f},
        {3, 32, 0, 1, 0.0f, 512.0f / 32768.0f},
        // types beyond the table pass through.
        {12, 32, 64, 64, 0.7f, 0.7f},
    };
    for (const Case& c : cases) {
        InsertEffect e;
        e.reset();
        const float p[4] = {c.type, c.drive, c.a, c.b};
        e.setParameters(p);
        float x = c.in;
        e.runMono(&x, 1);
        EXPECT_NEAR(x, c.out, 1e-6) << "type " << c.type << " in " << c.in;
    }
}

// The saturation's arctangent stays within one ulp of libm's, from tiny inputs through
// the fold points to infinities; NaN passes through.
TEST(InsertEffect, ArctangentIsAccurateEverywhere) {
    for (float x = 1e-30f; x < 1e30f; x *= 1.0001f) {
        for (const float v : {x, -x}) {
            const float got = arctangent(v);
            const float want = std::atan(v);
            EXPECT_LE(std::fabs(got - want), std::fabs(std::nextafter(want, 0.0f) - want)) << "x = " << v;
            if (std::fabs(got - want) > 1e-6f) return;  // one report is enough
        }
    }
    EXPECT_FLOAT_EQ(arctangent(INFINITY), static_cast<float>(M_PI / 2));
    EXPECT_FLOAT_EQ(arctangent(-INFINITY), static_cast<float>(-M_PI / 2));
    EXPECT_EQ(arctangent(0.0f), 0.0f);
    EXPECT_TRUE(std::signbit(arctangent(-0.0f)));
    EXPECT_TRUE(std::isnan(arctangent(NAN)));
}

// The saturation runs four samples at a time with a scalar tail: both give the same bits.
TEST(InsertEffect, SaturationLanesMatchSingleSamples) {
    InsertEffect e;
    e.reset();
    const float p[4] = {1, 40, 100, 80};
    e.setParameters(p);
    std::vector<float> block(11);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(1.7f * i) * 3.0f - 0.4f;
    block[3] = INFINITY, block[6] = -1e30f, block[9] = 0.0f;
    std::vector<float> lanes = block;
    e.runMono(lanes.data(), static_cast<int>(lanes.size()));
    for (std::size_t i = 0; i < block.size(); ++i) {
        float one = block[i];
        e.runMono(&one, 1);
        EXPECT_EQ(lanes[i], one) << "sample " << i;
    }
}

TEST(InsertEffect, SampleRateReductionHoldsBothSidesTogether) {
    float stereo[2 * 16];
    auto fill = [&stereo] {
        for (int i = 0; i < 16; ++i)
            stereo[2 * i] = static_cast<float>(i + 1), stereo[2 * i + 1] = -static_cast<float>(i + 1);
    };
    // a 128: a whole cycle per frame, the signal passes unchanged.
    InsertEffect full;
    full.reset();
    const float p[4] = {4, 32, 128, 0};
    full.setParameters(p);
    fill();
    full.runStereo(stereo, 16);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(stereo[2 * i], static_cast<float>(i + 1));
    // About half a cycle per frame: every value is held for two frames, on both sides at once.
    InsertEffect half;
    half.reset();
    const float q[4] = {4, 32, 115.2f, 0};
    half.setParameters(q);
    fill();
    half.runStereo(stereo, 16);
    int changes = 0;
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(stereo[2 * i], -stereo[2 * i + 1]);
        if (i > 0 && stereo[2 * i] != stereo[2 * i - 2]) {
            ++changes;
            EXPECT_EQ(stereo[2 * i], static_cast<float>(i + 1));  // takes the current input
        }
    }
    EXPECT_GE(changes, 6);
    EXPECT_LE(changes, 8);
}

TEST(BassBoost, ShelfGainAndBypass) {
    BassBoost b;
    b.setParameter(128);
    ASSERT_TRUE(b.active);
    std::vector<float> buffer(2 * kBlockFrames, 0.5f);
    for (int i = 0; i < 400; ++i) {
        std::fill(buffer.begin(), buffer.end(), 0.5f);
        b.run(buffer.data(), kBlockFrames);
    }
    EXPECT_NEAR(buffer[0], 2.0f, 1e-3);  // A = 2: DC gain A^2 = 4 (+12 dB)
    EXPECT_NEAR(buffer[1], 2.0f, 1e-3);
    BassBoost off;
    off.setParameter(0.4f);  // rounds to 0: inactive
    EXPECT_FALSE(off.active);
}

TEST(ChorusDelay, MixCentreBypassesAndRightReadsOneFurther) {
    ChorusDelay c(2048);
    c.clear();
    const float bypass[7] = {64, 64, 1, 1, 0, 0, 64};
    c.setParameters(bypass);
    std::vector<float> buffer(2 * kBlockFrames, 0.0f);
    buffer[0] = 1.0f;
    const std::vector<float> before = buffer;
    c.runInPlace(buffer.data(), kBlockFrames);
    EXPECT_EQ(buffer, before);
    // Fully wet, no feedback, no modulation, delay parameter 1 (8 samples) on both sides.
    const float wet[7] = {128, 64, 1, 1, 0, 0, 64};
    c.setParameters(wet);
    EXPECT_EQ(c.delayLeft(), 8);
    buffer.assign(2 * kBlockFrames, 0.0f);
    buffer[0] = 1.0f;
    buffer[1] = 1.0f;
    c.runInPlace(buffer.data(), kBlockFrames);
    int left = -1, right = -1;
    for (int i = 0; i < kBlockFrames; ++i) {
        if (buffer[2 * i] != 0.0f) left = i;
        if (buffer[2 * i + 1] != 0.0f) right = i;
    }
    EXPECT_EQ(left, 7);
    EXPECT_EQ(right, 8);
    EXPECT_FLOAT_EQ(buffer[2 * 7], 1.0f);
}

TEST(Compressor, ModeWords) {
    struct Case {
        float mode, stereo;
        int word;
    } cases[] = {{0, 0, 5}, {1, 0, 0}, {2, 0, 1}, {1, 1, 2}, {2, 1, 3}, {0, 1, 7}};
    for (const Case& c : cases) {
        Compressor k;
        k.reset();
        const float p[9] = {c.mode, c.stereo, 0, 0, 100, 64, 20, 64, 60};
        k.setParameters(p);
        EXPECT_EQ(k.modeWord(), c.word) << c.mode << " " << c.stereo;
    }
}

TEST(Compressor, LookAheadZeroDelaysOneFrameAndLoudInputIsReduced) {
    Compressor k;
    k.reset();
    const float p[9] = {1, 0, 0, 0, 100, 128, 0, 64, 64};  // peak, auto gain (makeup T), look-ahead 0
    k.setParameters(p);
    std::vector<float> buffer(2 * kBlockFrames, 0.0f);
    for (int i = 0; i < kBlockFrames; ++i) buffer[2 * i] = buffer[2 * i + 1] = 0.001f * static_cast<float>(i + 1);
    const std::vector<float> in = buffer;
    k.run(buffer.data(), kBlockFrames);
    EXPECT_EQ(buffer[0], 0.0f);
    for (int i = 1; i < kBlockFrames; ++i) EXPECT_NEAR(buffer[2 * i], in[2 * (i - 1)], 1e-6) << i;
    // Far above the threshold (about 2.6) the gain falls below 1.
    for (int b = 0; b < 20; ++b) {
        std::fill(buffer.begin(), buffer.end(), 20.0f);
        k.run(buffer.data(), kBlockFrames);
    }
    EXPECT_LT(k.gain(0), 0.5f);
    EXPECT_LT(buffer[2 * 100], 10.0f);
    // Mode 0 leaves audio untouched.
    Compressor off;
    off.reset();
    const float q[9] = {0, 0, 0, 0, 100, 128, 0, 64, 64};
    off.setParameters(q);
    std::fill(buffer.begin(), buffer.end(), 20.0f);
    off.run(buffer.data(), kBlockFrames);
    EXPECT_EQ(buffer[5], 20.0f);
}

TEST(Reverb, TailIsClearedOnceItUnderflows) {
    Reverb r;
    r.clear(true);
    const float p[4] = {128, 128, 0, 128};  // shortest decay, no damping, no low cut
    r.setParameters(p);
    std::vector<float> send(kBlockFrames, 0.0f), mix(2 * kBlockFrames, 0.0f);
    send[0] = 1.0f;
    r.run(send.data(), mix.data(), kBlockFrames);
    send[0] = 0.0f;
    bool heard = false;
    int blocks = 0;
    for (; blocks < 20000 && !r.isSilent(); ++blocks) {
        std::fill(mix.begin(), mix.end(), 0.0f);
        r.run(send.data(), mix.data(), kBlockFrames);
        for (float v : mix) heard = heard || std::fabs(v) > 1e-4f;
    }
    EXPECT_TRUE(heard);
    EXPECT_TRUE(r.isSilent());
    EXPECT_GT(blocks, 50);  // the tail rings for a while before it is dropped
    std::fill(mix.begin(), mix.end(), 0.0f);
    r.run(send.data(), mix.data(), kBlockFrames);
    for (float v : mix) EXPECT_EQ(v, 0.0f);
}

namespace {
// The reverb sample by sample as its formulas read, one side after the other, with the
// underflow check through the C library.
struct ReferenceReverb {
    std::vector<float> comb[2][4], allpass[2][2];
    std::size_t combAt[2][4] = {}, allpassAt[2][2] = {};
    float state[2][4] = {}, lowCut[2] = {};
    float combGain[4], allpassGain[2], damping, lowCutCoefficient, inputGain;

    explicit ReferenceReverb(const float* p) {
        const int combLengths[2][4] = {{1309, 1635, 1811, 1926}, {1327, 1631, 1833, 1901}};
        const int allpassLengths[2][2] = {{220, 74}, {205, 77}};
        const float base[6] = {0.96638459f, 0.95818639f, 0.95378393f, 0.95093316f, 0.99426007f, 0.99804473f};
        const float g = (p[0] + 1.0f) / 64.0f;
        for (int j = 0; j < 4; ++j) combGain[j] = powFloat(base[j], g * g);
        for (int j = 0; j < 2; ++j) allpassGain[j] = powFloat(base[4 + j], g * g);
        damping = p[1] / 128.0f;
        const float lc = p[2] / 128.0f;
        lowCutCoefficient = (lc * lc) * (lc * lc);
        inputGain = p[3] / 128.0f;
        for (int s = 0; s < 2; ++s) {
            for (int j = 0; j < 4; ++j) comb[s][j].assign(static_cast<std::size_t>(combLengths[s][j]), 0.0f);
            for (int j = 0; j < 2; ++j) allpass[s][j].assign(static_cast<std::size_t>(allpassLengths[s][j]), 0.0f);
        }
    }
    void run(const float* send, float* mix, int frames) {
        std::feclearexcept(FE_UNDERFLOW);
        for (int s = 0; s < 2; ++s) {
            for (int f = 0; f < frames; ++f) {
                const float x = send[f] * inputGain;
                for (int j = 0; j < 4; ++j) {
                    float& y = comb[s][j][combAt[s][j]];
                    const float in = (j & 1) ? combGain[j] * y - x : combGain[j] * y + x;
                    state[s][j] = state[s][j] + (in - state[s][j]) * damping;
                    y = state[s][j];
                    combAt[s][j] = (combAt[s][j] + 1) % comb[s][j].size();
                }
                float acc = state[s][0] + state[s][1] + state[s][2] + state[s][3];
                for (int j = 0; j < 2; ++j) {
                    float& b = allpass[s][j][allpassAt[s][j]];
                    const float old = b;
                    const float v = acc + allpassGain[j] * old;
                    b = v;
                    acc = old - allpassGain[j] * v;
                    allpassAt[s][j] = (allpassAt[s][j] + 1) % allpass[s][j].size();
                }
                lowCut[s] = lowCut[s] + (acc - lowCut[s]) * lowCutCoefficient;
                mix[2 * f + s] += acc - lowCut[s];
            }
        }
        if (std::fetestexcept(FE_UNDERFLOW)) {
            for (int s = 0; s < 2; ++s) {
                for (int j = 0; j < 4; ++j) {
                    std::fill(comb[s][j].begin(), comb[s][j].end(), 0.0f);
                    combAt[s][j] = 0;
                    state[s][j] = 0.0f;
                }
                for (int j = 0; j < 2; ++j) {
                    std::fill(allpass[s][j].begin(), allpass[s][j].end(), 0.0f);
                    allpassAt[s][j] = 0;
                }
                lowCut[s] = 0.0f;
            }
        }
    }
};
}  // namespace

// The reverb gives the bits of its sample-by-sample formulas: across every line's wrap,
// for runs of any length (including ones that end between vector steps), and it drops
// its tail at the same block once the tail underflows.
TEST(Reverb, SameBitsAsItsFormulas) {
    struct Setting {
        float p[4];
        bool dropsTail;  // within the test's length
    } settings[] = {{{42, 112, 32, 63}, false}, {{128, 128, 0, 128}, true}, {{128, 90, 120, 100}, true}};
    for (const Setting& setting : settings) {
        const float* p = setting.p;
        Reverb r;
        r.clear(true);
        r.setParameters(p);
        ReferenceReverb ref(p);
        std::uint32_t seed = 12345;
        const int lengths[] = {128, 1, 3, 77, 128, 6, 128, 2};
        int blocks = 0, differing = 0, droppedAt = -1, refDroppedAt = -1;
        const int limit = setting.dropsTail ? 20000 : 1500;
        for (; blocks < limit && (droppedAt < 0 || refDroppedAt < 0); ++blocks) {
            const int frames = blocks < 400 ? lengths[blocks % 8] : kBlockFrames;
            std::vector<float> send(static_cast<std::size_t>(frames));
            for (float& v : send) {
                seed = seed * 1664525u + 1013904223u;
                // Noise for the first 400 runs, then silence until the tail is dropped.
                v = blocks < 400 ? static_cast<float>(static_cast<std::int32_t>(seed)) * 0x1p-31f : 0.0f;
            }
            std::vector<float> mix(2 * send.size(), 0.25f), refMix = mix;
            r.run(send.data(), mix.data(), frames);
            ref.run(send.data(), refMix.data(), frames);
            if (std::memcmp(mix.data(), refMix.data(), mix.size() * sizeof(float)) != 0) ++differing;
            if (droppedAt < 0 && blocks >= 400 && r.isSilent()) droppedAt = blocks;
            bool refSilent = true;
            for (int s = 0; s < 2; ++s)
                for (int j = 0; j < 4; ++j) refSilent = refSilent && ref.state[s][j] == 0.0f;
            if (refDroppedAt < 0 && blocks >= 400 && refSilent) refDroppedAt = blocks;
        }
        EXPECT_EQ(differing, 0) << "decay " << p[0];
        EXPECT_EQ(droppedAt > 400, setting.dropsTail) << "decay " << p[0] << ", dropped at " << droppedAt;
        EXPECT_EQ(droppedAt, refDroppedAt) << "decay " << p[0];
    }
}

TEST(MasterFilters, LowPassByte127IsSkipped) {
    MasterFilters open, closed;
    open.setParameters(0, 127);
    closed.setParameters(0, 126);
    EXPECT_EQ(open.k2, 1.0f);
    float a[2 * 4] = {1, 1, 0, 0, 0, 0, 0, 0}, b[2 * 4] = {1, 1, 0, 0, 0, 0, 0, 0};
    open.run(a, 4);
    closed.run(b, 4);
    // High-pass only: x - a with k1 = (1/128)^2.
    EXPECT_FLOAT_EQ(a[0], 1.0f);
    EXPECT_FLOAT_EQ(a[2], -1.0f / 16384.0f);
    EXPECT_LT(b[0], 1.0f);
}
