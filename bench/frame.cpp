// The cost of a frame of the film as it plays live: update and render at
// 640x480 (no read-back, no PNG), with the GL work finished, at the moments
// 4, 20, 36, 60, 80, 135 and 200 s. The film is loaded once and played
// forward from 0 at 30 frames a second, untimed, to each moment in turn;
// there one frame is drawn untimed (the warm-up: the first frame drawn pays
// for what the driver does on a program's first use), then every iteration
// times one more frame of the film: steady frames, as a viewer sees them.
// Real (wall) time is reported, since the rasterizer works on threads of its
// own.
#include <benchmark/benchmark.h>

#include "bench/benchFilm.h"

namespace {

constexpr int kFramesPerMoment = 10;

BenchFilm& film() {
    static BenchFilm* instance = new BenchFilm("bench_frame");
    return *instance;
}

void BM_Frame(benchmark::State& state) {
    BenchFilm& f = film();
    f.playUpTo(BenchFilm::frameAt(state.range(0)));
    // Warm-up, not counted.
    f.updateNext();
    f.demo->render();
    glFinish();
    // One live frame: the next update, then the picture, finished.
    for (auto _ : state) {
        f.updateNext();
        f.demo->render();
        glFinish();
    }
}
// Registered in film order: every moment plays on from the one before.
BENCHMARK(BM_Frame)
    ->ArgName("second")
    ->Arg(4)
    ->Arg(20)
    ->Arg(36)
    ->Arg(60)
    ->Arg(80)
    ->Arg(135)
    ->Arg(200)
    ->Iterations(kFramesPerMoment)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
