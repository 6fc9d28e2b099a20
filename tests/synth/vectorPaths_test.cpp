#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/busySong.h"
#include "synth/player.h"
#include "synth/units.h"

using namespace synth;

namespace {

// Restores the default vector path when a test ends.
struct VectorPathGuard {
    ~VectorPathGuard() { useWideVectors(true); }
};

std::vector<float> renderBusySong(std::uint32_t frames) {
    const std::vector<std::uint8_t> song = makeBusySong(4);
    SongPlayer player;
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
        if (useWideVectors(wide) != wide) continue;  // no AVX here
        for (int count : {1, 3, 8, 11, 33, 70}) {
            std::vector<Filter> batched(static_cast<std::size_t>(count));
            std::vector<std::vector<float>> inputs, outputs;
            for (int k = 0; k < count; ++k) {
                Filter& f = batched[static_cast<std::size_t>(k)];
                f.reset();
                f.setParameters(static_cast<float>(k % 8), 40.0f + static_cast<float>((7 * k) % 88), 10.0f * static_cast<float>(k % 5));
                f.low = 0.01f * static_cast<float>(k % 13);
                std::vector<float> in(kBlockFrames);
                for (int i = 0; i < kBlockFrames; ++i) in[static_cast<std::size_t>(i)] = std::sin(0.05f * static_cast<float>(i * (k % 17 + 1)));
                inputs.push_back(in);
            }
            std::vector<Filter> single = batched;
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
            runFilters(fs.data(), ins.data(), outs.data(), count);
            for (int k = 0; k < count; ++k) {
                const std::size_t u = static_cast<std::size_t>(k);
                std::vector<float> expected(kBlockFrames);
                single[u].run(inputs[u].data(), expected.data(), kBlockFrames);
                EXPECT_EQ(outputs[u], expected) << "filter " << k << " of " << count << (wide ? " (wide)" : " (SSE2)");
                EXPECT_EQ(batched[u].low, single[u].low);
                EXPECT_EQ(batched[u].band, single[u].band);
            }
        }
    }
}

// The whole engine under full load renders the same bits whichever path runs.
TEST(VectorPaths, BusySongIsTheSameOnEveryPath) {
    VectorPathGuard guard;
    if (!useWideVectors(true)) GTEST_SKIP() << "this processor has only the SSE2 path";
    const std::vector<float> wide = renderBusySong(2 * 44100);
    useWideVectors(false);
    const std::vector<float> narrow = renderBusySong(2 * 44100);
    ASSERT_EQ(wide.size(), narrow.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < wide.size(); ++i) differing += wide[i] != narrow[i];
    EXPECT_EQ(differing, 0u);
    float peak = 0.0f;
    for (float v : wide) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);  // it did play
}
