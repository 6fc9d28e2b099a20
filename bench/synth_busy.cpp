// The synthesizer under full load: all 32 voices on 16 channels, every effect unit,
// speech on channel 15; and the demo's own song, start to end. Each reports the
// realtime factor (seconds of audio rendered per second of CPU time on one core).
#include <benchmark/benchmark.h>

#include <ctime>
#include <vector>

#include "data/song/embeddedSong.h"
#include "synth/busySong.h"
#include "synth/player.h"
#include "synth/units.h"

namespace {

double cpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void runBusySong(benchmark::State& state) {
    const std::vector<std::uint8_t> song = synth::makeBusySong(20);
    synth::SongPlayer player;
    if (!player.load(song.data(), song.size())) {
        state.SkipWithError("busy song refused");
        return;
    }
    player.restart();
    constexpr std::uint32_t kChunk = 1024;  // about what the output thread asks for
    std::vector<float> buffer(2 * kChunk);
    std::vector<float> warmUp(2 * 44100);
    player.render(warmUp.data(), 44100);  // let every voice start
    int active = 0;
    for (int v = 0; v < synth::kVoiceCount; ++v) active += player.engine().assignment(v) >= 0;
    std::uint64_t frames = 0;
    const double cpuStart = cpuSeconds();
    for (auto _ : state) {
        player.render(buffer.data(), kChunk);
        frames += kChunk;
        benchmark::DoNotOptimize(buffer.data());
        if (!player.playing()) player.restart();
    }
    const double cpu = cpuSeconds() - cpuStart;
    state.counters["active_voices"] = active;
    state.counters["realtime_factor"] = cpu > 0 ? (static_cast<double>(frames) / 44100.0) / cpu : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}
// The widest vector paths this processor has (AVX / AVX2 where present).
void BM_BusySong(benchmark::State& state) {
    synth::useWideVectors(true);
    runBusySong(state);
}
BENCHMARK(BM_BusySong)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// The SSE2 baseline every x86-64 processor has; the output is the same bits.
void BM_BusySongSse2(benchmark::State& state) {
    synth::useWideVectors(false);
    runBusySong(state);
    synth::useWideVectors(true);
}
BENCHMARK(BM_BusySongSse2)->Unit(benchmark::kMicrosecond)->MinTime(3.0);

// The demo's song as the film plays it, from its first frame to the end of the film,
// over and over, in the chunks the output thread asks for.
void BM_DemoSong(benchmark::State& state) {
    synth::useWideVectors(true);
    synth::SongPlayer player;
    if (!player.load(embeddedSong(), embeddedSongSize())) {
        state.SkipWithError("embedded song refused");
        return;
    }
    player.restart();
    constexpr std::uint32_t kChunk = 1024;
    constexpr std::uint64_t kFilmFrames = 230800ull * 44100 / 1000;
    std::vector<float> buffer(2 * kChunk);
    std::uint64_t frames = 0, sinceStart = 0;
    const double cpuStart = cpuSeconds();
    for (auto _ : state) {
        player.render(buffer.data(), kChunk);
        frames += kChunk;
        sinceStart += kChunk;
        benchmark::DoNotOptimize(buffer.data());
        if (sinceStart >= kFilmFrames) {
            player.restart();
            sinceStart = 0;
        }
    }
    const double cpu = cpuSeconds() - cpuStart;
    state.counters["realtime_factor"] = cpu > 0 ? (static_cast<double>(frames) / 44100.0) / cpu : 0.0;
    state.SetItemsProcessed(static_cast<std::int64_t>(frames));
}
BENCHMARK(BM_DemoSong)->Unit(benchmark::kMicrosecond)->MinTime(6.0);

}  // namespace
