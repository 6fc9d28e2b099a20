// The cost of a frame of the film as it plays live: update and render at
// 640x480 (no read-back, no PNG), with the GL work finished, at the moments
// 4, 60, 80, 135 and 200 s. The film is loaded once and played forward from
// 0 at 30 frames a second, untimed, to each moment in turn; there every
// iteration times one more frame of the film. Real (wall) time is reported,
// since the rasterizer works on threads of its own.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "demo/demo.h"
#include "gl/extensions.h"
#include "platform/headless.h"
#include "recorder/options.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFps = 30;
constexpr int kFramesPerMoment = 10;

struct Film {
    HeadlessContext context;
    Demo* demo = nullptr;  // lives until the process ends, as in the programs
    long nextFrame = 0;

    Film() {
        if (!context.create(kWidth, kHeight)) {
            std::fprintf(stderr, "bench_frame: no OpenGL context: %s\n", context.error().c_str());
            std::exit(1);
        }
        glViewport(0, 0, kWidth, kHeight);
        demo = new Demo();
        demo->liveSound = false;
        const int renderHeight = static_cast<int>(static_cast<float>(kHeight) * 0.75f);
        for (int stage = 0; demo->loadStage(kWidth, renderHeight, stage); ++stage) {
        }
    }

    // Plays the timeline, without drawing, up to the frame before `frame`.
    void playUpTo(long frame) {
        for (; nextFrame < frame; ++nextFrame) demo->update(frameTime(nextFrame, kFps));
    }

    // One live frame: the next update, then the picture, finished.
    void frame() {
        demo->update(frameTime(nextFrame++, kFps));
        demo->render();
        glFinish();
    }
};

Film& film() {
    static Film* instance = new Film();
    return *instance;
}

void BM_Frame(benchmark::State& state) {
    Film& f = film();
    f.playUpTo(nearestFrame(static_cast<double>(state.range(0)), kFps));
    for (auto _ : state) f.frame();
}
// Registered in film order: every moment plays on from the one before.
BENCHMARK(BM_Frame)
    ->ArgName("second")
    ->Arg(4)
    ->Arg(60)
    ->Arg(80)
    ->Arg(135)
    ->Arg(200)
    ->Iterations(kFramesPerMoment)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
