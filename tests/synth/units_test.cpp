#include "synth/units.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace synth;

namespace {

constexpr float kK = 261.6255798f * 2147483648.0f / 44100.0f;

Oscillator makeOscillator(int waveform, int mode, float shape, float level, float note) {
    Oscillator o;
    o.reset(1);
    const float p[6] = {static_cast<float>(waveform), static_cast<float>(mode), 64, 64, shape, level};
    o.setParameters(p);
    o.note = note;
    o.updateIncrement(kK);
    return o;
}

// The ideal wave at cycle position y (0..1), for reference integration.
double idealWave(int waveform, double y, double w) {
    if (waveform == 2) return y < w ? 1.0 : -1.0;
    return y < w ? -1.0 + 2.0 * y / w : 1.0 - 2.0 * (y - w) / (1.0 - w);
}

}  // namespace

TEST(Oscillator, Note60PlaysC3AndOctavesDouble) {
    Oscillator o = makeOscillator(3, 0, 64, 128, 60);
    EXPECT_EQ(o.increment, 12740060u);
    EXPECT_NEAR(o.increment * 44100.0 / 4294967296.0, 130.81, 0.01);
    Oscillator octave = makeOscillator(3, 0, 64, 128, 72);
    EXPECT_NEAR(static_cast<double>(octave.increment) / o.increment, 2.0, 1e-6);
}

// Triangle and pulse samples are the exact averages of the ideal wave over the phase
// step just covered: compare with a fine numerical integral, across the corner cases
// (edges inside, whole segments inside) that high notes and narrow shapes produce.
TEST(Oscillator, BandLimitedWavesAreIntervalAverages) {
    const int waveforms[] = {1, 2};
    const float shapes[] = {8, 64, 110};
    const float notes[] = {60, 110, 136};  // 136: more than half a narrow segment per sample
    for (int waveform : waveforms) {
        for (float shape : shapes) {
            for (float note : notes) {
                Oscillator o = makeOscillator(waveform, 0, shape, 128, note);
                o.phase = 123456789u;
                const std::uint32_t start = o.phase;
                std::vector<float> buffer(kBlockFrames, 0.0f);
                o.run(buffer.data());
                const double w = o.width / 4294967296.0;
                const double h = o.increment / 4294967296.0;
                for (int i = 0; i < kBlockFrames; i += 7) {
                    const double x =
                        static_cast<std::uint32_t>(start + static_cast<std::uint32_t>(i) * o.increment) / 4294967296.0;
                    double sum = 0.0;
                    const int steps = 20000;
                    for (int s = 0; s < steps; ++s) {
                        double y = x - h + (s + 0.5) * h / steps;
                        if (y < 0) y += 1.0;
                        sum += idealWave(waveform, y, w);
                    }
                    EXPECT_NEAR(buffer[i], sum / steps, 2e-3)
                        << "waveform " << waveform << " shape " << shape << " note " << note << " sample " << i;
                }
            }
        }
    }
}

TEST(Oscillator, ShapeSetsSymmetryAndPulseDc) {
    // Over whole cycles the pulse averages L (2w - 1) and the symmetric triangle 0.
    const float shapes[] = {32, 64, 96};
    for (float shape : shapes) {
        Oscillator pulse = makeOscillator(2, 0, shape, 128, 60);
        Oscillator tri = makeOscillator(1, 0, 64, 128, 60);
        double pulseSum = 0, triSum = 0, triMax = -2, triMin = 2;
        const int blocks = 4000;
        for (int b = 0; b < blocks; ++b) {
            float bp[kBlockFrames] = {}, bt[kBlockFrames] = {};
            pulse.run(bp);
            tri.run(bt);
            for (int i = 0; i < kBlockFrames; ++i) {
                pulseSum += bp[i];
                triSum += bt[i];
                triMax = std::max<double>(triMax, bt[i]);
                triMin = std::min<double>(triMin, bt[i]);
            }
        }
        const double n = blocks * kBlockFrames;
        EXPECT_NEAR(pulseSum / n, 2.0 * shape / 128.0 - 1.0, 3e-3) << shape;
        EXPECT_NEAR(triSum / n, 0.0, 2e-3);
        EXPECT_NEAR(triMax, 1.0, 5e-3);
        EXPECT_NEAR(triMin, -1.0, 5e-3);
    }
}

TEST(Oscillator, SinePolynomialFollowsSine) {
    Oscillator o = makeOscillator(3, 0, 64, 64, 100);
    const std::uint32_t start = o.phase;
    float buffer[kBlockFrames] = {};
    o.run(buffer);
    for (int i = 0; i < kBlockFrames; ++i) {
        const double x = static_cast<std::uint32_t>(start + static_cast<std::uint32_t>(i) * o.increment) / 4294967296.0;
        EXPECT_NEAR(buffer[i], 0.5 * std::sin(2.0 * M_PI * x), 1e-4);
    }
}

TEST(Oscillator, ModesCombineWithTheVoiceBuffer) {
    // Waveform 0 with the multiply bit is skipped, not a multiplication by zero.
    {
        Oscillator silent = makeOscillator(0, 1, 64, 128, 60);
        float buffer[kBlockFrames];
        for (float& v : buffer) v = 0.25f;
        silent.run(buffer);
        for (float v : buffer) EXPECT_EQ(v, 0.25f);
        EXPECT_EQ(silent.phase, 0u);
    }
    // Multiplying as first oscillator: the cleared buffer stays silent.
    {
        Oscillator ring = makeOscillator(3, 1, 64, 128, 60);
        float buffer[kBlockFrames] = {};
        ring.run(buffer);
        for (float v : buffer) EXPECT_EQ(v, 0.0f);
    }
    // Ring modulation: the product of the two sines.
    {
        Oscillator a = makeOscillator(3, 0, 64, 128, 60);
        Oscillator b = makeOscillator(3, 1, 64, 128, 79);
        Oscillator ra = a, rb = b;
        float buffer[kBlockFrames] = {}, onlyA[kBlockFrames] = {}, onlyB[kBlockFrames] = {};
        a.run(buffer);
        b.run(buffer);
        ra.run(onlyA);
        rb.mode = 0;
        rb.run(onlyB);
        for (int i = 0; i < kBlockFrames; ++i) EXPECT_FLOAT_EQ(buffer[i], onlyA[i] * onlyB[i]);
    }
}

TEST(Oscillator, PhaseModulationReplacesTheBuffer) {
    // First in the voice: an empty buffer gives a plain sine.
    Oscillator pm = makeOscillator(5, 0, 64, 128, 60);
    Oscillator sine = makeOscillator(3, 0, 64, 128, 60);
    float a[kBlockFrames] = {}, b[kBlockFrames] = {};
    pm.run(a);
    sine.run(b);
    for (int i = 0; i < kBlockFrames; ++i) EXPECT_NEAR(a[i], b[i], 1e-4);
    // After a modulator: sin(2 pi (x + 2 m)), replacing the modulator's samples.
    Oscillator pm2 = makeOscillator(5, 0, 64, 128, 60);
    float c[kBlockFrames];
    for (int i = 0; i < kBlockFrames; ++i) c[i] = 0.125f;  // a quarter cycle ahead
    pm2.run(c);
    for (int i = 0; i < kBlockFrames; ++i) {
        const double x = static_cast<std::uint32_t>(static_cast<std::uint32_t>(i) * pm2.increment) / 4294967296.0;
        EXPECT_NEAR(c[i], std::sin(2.0 * M_PI * (x + 0.25)), 2e-4);
    }
}

TEST(Filter, ResponsesAtDcAndPassThrough) {
    struct Case {
        int type;
        float dc;
    } cases[] = {{1, 1.0f}, {2, 0.0f}, {3, 0.0f}, {4, 1.0f}, {5, 1.0f}};
    for (const Case& c : cases) {
        Filter f;
        f.reset();
        f.setParameters(static_cast<float>(c.type), 90, 30);
        std::vector<float> in(kBlockFrames, 1.0f), out(kBlockFrames);
        for (int b = 0; b < 200; ++b) f.run(in.data(), out.data(), kBlockFrames);
        EXPECT_NEAR(out.back(), c.dc, 1e-3) << "type " << c.type;
    }
    // High frequencies: the low-pass removes a Nyquist-rate signal.
    Filter lp;
    lp.setParameters(1, 40, 0);
    std::vector<float> alt(kBlockFrames), out(kBlockFrames);
    for (int i = 0; i < kBlockFrames; ++i) alt[i] = (i & 1) ? 1.0f : -1.0f;
    for (int b = 0; b < 20; ++b) lp.run(alt.data(), out.data(), kBlockFrames);
    EXPECT_LT(std::fabs(out.back()), 0.01f);
    // Types 0, 6, 7 copy the input.
    for (int type : {0, 6, 7}) {
        Filter f;
        f.setParameters(static_cast<float>(type), 64, 64);
        f.run(alt.data(), out.data(), kBlockFrames);
        EXPECT_EQ(out, alt);
    }
}

TEST(Envelope, StagesFollowTheGate) {
    Envelope e;
    e.reset();
    const float p[6] = {0, 0, 40, 64, 64, 128};  // attack 0, decay 0, sustain 40
    e.setParameters(p);
    e.noteOn();
    e.step(true);
    EXPECT_EQ(e.level, 128.0f);  // attack 0: 128 in one block
    EXPECT_EQ(e.stage, kEnvelopeDecay);
    e.step(true);
    EXPECT_EQ(e.level, 40.0f);  // decay 0: straight to the sustain level
    EXPECT_EQ(e.stage, kEnvelopeSustain);
    e.step(true);
    EXPECT_FLOAT_EQ(e.level, 40.0f);  // slope 64: flat
    EXPECT_FLOAT_EQ(e.output, 40.0f);
    e.step(false);
    EXPECT_EQ(e.stage, kEnvelopeRelease);
    EXPECT_LT(e.level, 40.0f);
}

TEST(Envelope, RetriggerAttacksFromTheCurrentLevel) {
    Envelope e;
    const float p[6] = {64, 64, 100, 64, 100, 128};
    e.setParameters(p);
    e.noteOn();
    for (int i = 0; i < 30; ++i) e.step(true);
    for (int i = 0; i < 3; ++i) e.step(false);
    ASSERT_EQ(e.stage, kEnvelopeRelease);
    const float before = e.level;
    ASSERT_GT(before, 1.0f / 8192.0f);
    e.noteOn();
    e.step(true);
    EXPECT_FLOAT_EQ(e.level, before + e.attackStep);
    // Released to the floor: idle at level 0.
    for (int i = 0; i < 20000 && e.stage != kEnvelopeIdle; ++i) e.step(false);
    EXPECT_EQ(e.stage, kEnvelopeIdle);
    EXPECT_EQ(e.level, 0.0f);
}

TEST(Lfo, FastSquareHoldsTwoBlocksEach) {
    Lfo l;
    l.reset(7);
    const float p[7] = {2, 0, 0, 128, 0, 0, 100};  // square, rate 128, amount 100
    l.setParameters(p);
    EXPECT_EQ(l.increment, 1u << 30);
    const float expected[] = {0, 0, 100, 100, 0, 0, 100, 100};
    for (float v : expected) {
        l.step();
        EXPECT_FLOAT_EQ(l.output, v);
    }
}

TEST(Lfo, PolarityOneShotAndKeySync) {
    Lfo l;
    l.reset(7);
    // Saw, one-shot, polarity 2 (bipolar): -amount/2 .. +amount/2, then held at the top.
    const float p[7] = {0, 1, 1, 128, 64, 2, 100};
    l.setParameters(p);
    l.noteOn();
    EXPECT_EQ(l.phase, 0x80000000u);  // start phase 64: half a cycle
    l.step();
    EXPECT_FLOAT_EQ(l.output, 0.0f);
    for (int i = 0; i < 4; ++i) l.step();
    EXPECT_EQ(l.phase, 0xFFFFFFFFu);
    l.step();
    EXPECT_NEAR(l.output, 50.0f, 1e-3);
    // Sample and hold draws a new value at the first step after a key-synced note.
    Lfo sh;
    sh.reset(99);
    const float q[7] = {4, 1, 0, 0, 0, 0, 128};
    sh.setParameters(q);
    sh.step();
    const float first = sh.output;
    sh.step();
    EXPECT_EQ(sh.output, first);  // slow rate: held
    sh.noteOn();
    sh.step();
    EXPECT_NE(sh.output, first);
}

// The batched filters compute exactly what each filter computes alone, for every type,
// any number of filters, in place or not.
TEST(Filter, BatchedFiltersMatchSingleFilters) {
    for (int count : {1, 3, 8, 11}) {
        std::vector<Filter> batched(static_cast<std::size_t>(count)), single;
        std::vector<std::vector<float>> inputs, outputs, expected;
        for (int k = 0; k < count; ++k) {
            Filter& f = batched[static_cast<std::size_t>(k)];
            f.reset();
            f.setParameters(static_cast<float>(k % 8), 40.0f + 7.0f * static_cast<float>(k),
                            10.0f * static_cast<float>(k % 5));
            f.low = 0.01f * static_cast<float>(k);
            std::vector<float> in(kBlockFrames);
            for (int i = 0; i < kBlockFrames; ++i)
                in[static_cast<std::size_t>(i)] = std::sin(0.05f * static_cast<float>(i * (k + 1)));
            inputs.push_back(in);
        }
        single = batched;
        std::vector<Filter*> fs;
        std::vector<const float*> ins;
        std::vector<float*> outs;
        outputs = inputs;  // odd filters in place, even ones into their own buffer
        for (int k = 0; k < count; ++k) {
            const std::size_t u = static_cast<std::size_t>(k);
            fs.push_back(&batched[u]);
            if (k % 2 == 0) std::fill(outputs[u].begin(), outputs[u].end(), 0.0f);
            ins.push_back(k % 2 ? outputs[u].data() : inputs[u].data());
            outs.push_back(outputs[u].data());
            std::vector<float> e(kBlockFrames);
            single[u].run(inputs[u].data(), e.data(), kBlockFrames);
            expected.push_back(e);
        }
        for (int block = 0; block < 2; ++block) runFilters(fs.data(), ins.data(), outs.data(), count);
        for (int k = 0; k < count; ++k) {
            const std::size_t u = static_cast<std::size_t>(k);
            std::vector<float> again(kBlockFrames);
            single[u].run(k % 2 ? expected[u].data() : inputs[u].data(), again.data(), kBlockFrames);
            EXPECT_EQ(outputs[u], again) << "filter " << k << " of " << count;
            EXPECT_EQ(batched[u].low, single[u].low);
            EXPECT_EQ(batched[u].band, single[u].band);
        }
    }
}
