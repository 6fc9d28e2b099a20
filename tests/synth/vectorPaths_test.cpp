/*
 * Checks that the wide and SSE2 vector paths, picked by useWideVectors, and the batched routines
 * give bit-identical results to running each unit alone. Each test builds units, copies them,
 * drives one copy through the batched call or one path and the other singly or through the other
 * path, then compares buffers and state with exact equality. useWideVectors returns the path
 * actually in force, so a test that asks for a path skips it when the answer differs.
 * VectorPathGuard puts the wide path back so later tests start from the default.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/busySong.h"
#include "synth/effects.h"
#include "synth/player.h"
#include "synth/units.h"

using namespace synth;

namespace {

// Restores the default vector path when a test ends.
struct VectorPathGuard {
    // Runs at scope exit even when a failed ASSERT returns early, so one failing test cannot leave
    // the SSE2 path selected for the tests after it.
    ~VectorPathGuard() { useWideVectors(true); }
};

// Renders `frames` frames, two floats each, from a fresh player, so two calls start from identical
// state whatever path is selected.
std::vector<float> renderBusySong(std::uint32_t frames) {
    const std::vector<std::uint8_t> song = makeBusySong(4);
    SongPlayer player;
    // EXPECT rather than ASSERT, because gtest's fatal assertions can only be used in functions
    // returning void.
    EXPECT_TRUE(player.load(song.data(), song.size()));
    player.restart();
    std::vector<float> out(2 * frames);
    player.render(out.data(), frames);
    return out;
}

}  // namespace

// The batched filters compute exactly what each filter computes alone, on every vector
// path, for every type, any number of filters (across chunk and group edges), in place
// or not.
TEST(VectorPaths, BatchedFiltersMatchSingleFilters) {
    VectorPathGuard guard;
    for (bool wide : {false, true}) {
        // Asking for the wide path on a processor without it returns false, and that pass is
        // skipped rather than run twice on SSE2.
        if (useWideVectors(wide) != wide) continue;  // no AVX here
        for (int count : {1, 3, 8, 11, 33, 70}) {
            std::vector<Filter> batched(static_cast<std::size_t>(count));
            std::vector<std::vector<float>> inputs, outputs;
            for (int k = 0; k < count; ++k) {
                Filter& f = batched[static_cast<std::size_t>(k)];
                f.reset();
                // Type k % 8 cycles through all eight types; (7k) % 88 keeps the second parameter
                // in 40..127 even at count 70.
                f.setParameters(static_cast<float>(k % 8), 40.0f + static_cast<float>((7 * k) % 88),
                                10.0f * static_cast<float>(k % 5));
                // A nonzero starting state checks that each filter's stored state is loaded into
                // its batch lane and not zeroed.
                f.low = 0.01f * static_cast<float>(k % 13);
                std::vector<float> in(kBlockFrames);
                for (int i = 0; i < kBlockFrames; ++i)
                    in[static_cast<std::size_t>(i)] = std::sin(0.05f * static_cast<float>(i * (k % 17 + 1)));
                inputs.push_back(in);
            }
            std::vector<Filter> single = batched;
            // For odd k the input pointer is the output buffer, holding a copy of the input; even
            // outputs are cleared first so an unwritten sample shows up as 0.
            outputs = inputs;  // odd filters in place, even ones into their own buffer
            std::vector<Filter*> fs;
            std::vector<const float*> ins;
            std::vector<float*> outs;
            for (int k = 0; k < count; ++k) {
                const std::size_t u = static_cast<std::size_t>(k);
                fs.push_back(&batched[u]);
                if (k % 2 == 0) std::fill(outputs[u].begin(), outputs[u].end(), 0.0f);
                ins.push_back(k % 2 ? outputs[u].data() : inputs[u].data());
                outs.push_back(outputs[u].data());
            }
            // A single block here; `single` runs afterwards on the untouched inputs, which still
            // hold the original samples even for in-place filters.
            runFilters(fs.data(), ins.data(), outs.data(), count);
            for (int k = 0; k < count; ++k) {
                const std::size_t u = static_cast<std::size_t>(k);
                std::vector<float> expected(kBlockFrames);
                single[u].run(inputs[u].data(), expected.data(), kBlockFrames);
                // Vector equality compares floats exactly, so any difference in operation order
                // between paths fails here.
                EXPECT_EQ(outputs[u], expected) << "filter " << k << " of " << count << (wide ? " (wide)" : " (SSE2)");
                // Matching state means the next block would also match, not just this one.
                EXPECT_EQ(batched[u].low, single[u].low);
                EXPECT_EQ(batched[u].band, single[u].band);
            }
        }
    }
}

// The oscillators give the same bits on every path: each waveform, adding and
// multiplying, across the corner cases of high notes and narrow shapes, and phase
// modulation by a buffer well outside one cycle.
TEST(VectorPaths, OscillatorsAreTheSameOnEveryPath) {
    VectorPathGuard guard;
    if (!useWideVectors(true)) GTEST_SKIP() << "this processor has only the SSE2 path";
    constexpr float kK = 261.6255798f * 2147483648.0f / 44100.0f;
    for (int waveform : {1, 2, 3, 5}) {
        for (int mode : {0, 1}) {
            // Shapes 1 and 128 and note 136 push the band-limited waves into their narrowest
            // segments and largest phase steps.
            for (float shape : {1.0f, 8.0f, 64.0f, 127.0f, 128.0f}) {
                for (float note : {20.0f, 60.0f, 110.0f, 136.0f}) {
                    Oscillator o;
                    o.reset(1);
                    const float p[6] = {static_cast<float>(waveform), static_cast<float>(mode), 64, 70, shape, 100};
                    o.setParameters(p);
                    o.note = note;
                    o.updateIncrement(kK);
                    // 0x100000 below the wrap point, so even the slowest note here crosses zero
                    // phase early in the first block.
                    o.phase = 0xFFF00000u;  // wraps within the first block
                    std::vector<float> start(kBlockFrames);
                    for (int i = 0; i < kBlockFrames; ++i)
                        start[static_cast<std::size_t>(i)] = 3.7f * std::sin(0.21f * static_cast<float>(i)) - 0.4f;
                    Oscillator wideOsc = o, narrowOsc = o;
                    std::vector<float> wide = start, narrow = start;
                    // Both copies start from the same state; switching the path before each run
                    // keeps them alternating, and four blocks check that state carried between
                    // blocks agrees.
                    for (int block = 0; block < 4; ++block) {
                        useWideVectors(true);
                        wideOsc.run(wide.data());
                        useWideVectors(false);
                        narrowOsc.run(narrow.data());
                    }
                    EXPECT_EQ(wide, narrow)
                        << "waveform " << waveform << " mode " << mode << " shape " << shape << " note " << note;
                    EXPECT_EQ(wideOsc.phase, narrowOsc.phase);
                }
            }
        }
    }
}

// Noise oscillators rendered side by side continue exactly as run would, block after
// block, added or multiplied into the voice buffer.
TEST(VectorPaths, BatchedNoiseMatchesTheOscillator) {
    VectorPathGuard guard;
    constexpr float kK = 261.6255798f * 2147483648.0f / 44100.0f;
    for (bool wide : {false, true}) {
        if (useWideVectors(wide) != wide) continue;
        for (int count : {1, 5, 37}) {
            std::vector<Oscillator> batched(static_cast<std::size_t>(count));
            for (int k = 0; k < count; ++k) {
                Oscillator& o = batched[static_cast<std::size_t>(k)];
                // A different seed per oscillator makes every lane produce different noise; the
                // `single` copies get the same seeds by copy.
                o.reset(1000u + static_cast<std::uint32_t>(k));
                // Waveform 4 with mode k % 2, so the batch mixes adding and multiplying
                // oscillators.
                const float p[6] = {4,  static_cast<float>(k % 2),         40.0f + static_cast<float>(k % 50),
                                    64, static_cast<float>((9 * k) % 128), 100};
                o.setParameters(p);
                o.note = 60;
                o.updateIncrement(kK);
            }
            std::vector<Oscillator> single = batched;
            // renderNoise fills these with each oscillator's raw block; combineRendered then adds
            // or multiplies it into a voice buffer according to its mode.
            std::vector<std::vector<float>> rendered(static_cast<std::size_t>(count), std::vector<float>(kBlockFrames));
            for (int block = 0; block < 3; ++block) {
                std::vector<Oscillator*> os;
                std::vector<float*> outs;
                for (int k = 0; k < count; ++k) {
                    os.push_back(&batched[static_cast<std::size_t>(k)]);
                    outs.push_back(rendered[static_cast<std::size_t>(k)].data());
                }
                renderNoise(os.data(), outs.data(), count);
                for (int k = 0; k < count; ++k) {
                    const std::size_t u = static_cast<std::size_t>(k);
                    // Starting at 0.5 rather than 0 makes multiply mode produce nonzero output.
                    std::vector<float> a(kBlockFrames, 0.5f), b(kBlockFrames, 0.5f);
                    batched[u].combineRendered(a.data(), rendered[u].data());
                    single[u].run(b.data());
                    EXPECT_EQ(a, b) << "oscillator " << k << " block " << block << (wide ? " (wide)" : " (SSE2)");
                    EXPECT_EQ(batched[u].phase, single[u].phase);
                    // The seed and phase must have advanced exactly as run advances them, or the
                    // next block would diverge.
                    EXPECT_EQ(batched[u].noiseSeed, single[u].noiseSeed);
                }
            }
        }
    }
}

// Channel units run side by side (bass boosts, compressor level detectors of every
// kind and their gains) give what each unit gives alone, for any number of channels.
TEST(VectorPaths, ChannelUnitsSideBySideMatchOneByOne) {
    // No guard: this test leaves the vector path as it is.
    for (int count : {1, 2, 5, 9, 16}) {
        std::vector<BassBoost> boosts(static_cast<std::size_t>(count));
        std::vector<Compressor> compressors(static_cast<std::size_t>(count));
        std::vector<std::vector<float>> buffers;
        for (int k = 0; k < count; ++k) {
            const std::size_t u = static_cast<std::size_t>(k);
            boosts[u].setParameter(10.0f + 7.0f * static_cast<float>(k));
            compressors[u].reset();
            // The first four entries vary with k on different periods so the channels cover each
            // kind of level detector.
            const float p[9] = {static_cast<float>(1 + k % 2),
                                static_cast<float>(k % 4 < 2),
                                0,
                                static_cast<float>(k % 3),
                                40,
                                90,
                                20,
                                64,
                                60};
            compressors[u].setParameters(p);
            // Two floats per frame, with peaks of 3.
            std::vector<float> b(2 * kBlockFrames);
            for (int i = 0; i < 2 * kBlockFrames; ++i)
                b[static_cast<std::size_t>(i)] = 3.0f * std::sin(0.03f * static_cast<float>(i * (k + 1)));
            buffers.push_back(b);
        }
        std::vector<BassBoost> singleBoosts = boosts;
        std::vector<Compressor> singleCompressors = compressors;
        std::vector<std::vector<float>> expected = buffers;
        for (int block = 0; block < 3; ++block) {
            std::vector<BassBoost*> bs;
            std::vector<Compressor*> cs;
            std::vector<float*> outs;
            for (int k = 0; k < count; ++k) {
                const std::size_t u = static_cast<std::size_t>(k);
                bs.push_back(&boosts[u]);
                cs.push_back(&compressors[u]);
                outs.push_back(buffers[u].data());
                ASSERT_TRUE(compressors[u].isOn());
                // Single units run compressor then bass boost, the same order as the batched calls
                // below.
                singleCompressors[u].run(expected[u].data(), kBlockFrames);
                singleBoosts[u].run(expected[u].data(), kBlockFrames);
            }
            // Level detection reads the same buffers the gains later write, so prepareMany must
            // come before runGains.
            const std::vector<const float*> ins(outs.begin(), outs.end());
            Compressor::prepareMany(cs.data(), ins.data(), count);
            Compressor::runGains(cs.data(), outs.data(), count, kBlockFrames);
            BassBoost::runMany(bs.data(), outs.data(), count);
            for (int k = 0; k < count; ++k) {
                const std::size_t u = static_cast<std::size_t>(k);
                EXPECT_EQ(buffers[u], expected[u]) << "channel " << k << " of " << count << ", block " << block;
                EXPECT_EQ(compressors[u].gain(0), singleCompressors[u].gain(0));
                EXPECT_EQ(compressors[u].gain(1), singleCompressors[u].gain(1));
            }
        }
    }
}

// The whole engine under full load renders the same bits whichever path runs.
TEST(VectorPaths, BusySongIsTheSameOnEveryPath) {
    VectorPathGuard guard;
    if (!useWideVectors(true)) GTEST_SKIP() << "this processor has only the SSE2 path";
    // 2 * 44100 frames is two seconds at the 44100 Hz rate the tests assume.
    const std::vector<float> wide = renderBusySong(2 * 44100);
    useWideVectors(false);
    const std::vector<float> narrow = renderBusySong(2 * 44100);
    ASSERT_EQ(wide.size(), narrow.size());
    std::size_t differing = 0;
    // Counting mismatches instead of comparing the vectors keeps a failure report to one number
    // rather than thousands of samples.
    for (std::size_t i = 0; i < wide.size(); ++i) differing += wide[i] != narrow[i];
    EXPECT_EQ(differing, 0u);
    float peak = 0.0f;
    for (float v : wide) peak = std::max(peak, std::fabs(v));
    // Guards against both paths passing by rendering silence.
    EXPECT_GT(peak, 0.01f);  // it did play
}
