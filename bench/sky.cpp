// The cost of the sky alone: at the moments 80, 135 and 200 s of the film
// (640x480), one whole frame is drawn and then the sky pass is drawn again
// and again over it, finished each time; at 200 s also the sea's reflection,
// which redraws the sky into its own target. The rasterizer runs on the
// calling thread (LP_NUM_THREADS=0), so the CPU time is the pass's work and
// holds on a busy machine, where the real time does not.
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

struct Film {
    HeadlessContext context;
    Demo* demo = nullptr;  // lives until the process ends, as in the programs
    long nextFrame = 0;

    Film() {
        setenv("LP_NUM_THREADS", "0", 0);
        if (!context.create(kWidth, kHeight)) {
            std::fprintf(stderr, "bench_sky: no OpenGL context: %s\n", context.error().c_str());
            std::exit(1);
        }
        glViewport(0, 0, kWidth, kHeight);
        demo = new Demo();
        demo->liveSound = false;
        const int renderHeight = static_cast<int>(static_cast<float>(kHeight) * 0.75f);
        for (int stage = 0; demo->loadStage(kWidth, renderHeight, stage); ++stage) {
        }
    }

    // Plays the timeline up to `frame` and draws that frame whole.
    void showFrame(long frame) {
        for (; nextFrame <= frame; ++nextFrame) demo->update(frameTime(nextFrame, kFps));
        demo->render();
        glFinish();
        // The scene passes draw into the letterbox band.
        const int renderHeight = static_cast<int>(static_cast<float>(kHeight) * 0.75f);
        glViewport(0, static_cast<GLint>(static_cast<float>(kHeight) * 0.125f), kWidth, renderHeight);
    }
};

Film& film() {
    static Film* instance = new Film();
    return *instance;
}

void BM_Sky(benchmark::State& state) {
    Film& f = film();
    f.showFrame(nearestFrame(static_cast<double>(state.range(0)), kFps));
    for (auto _ : state) {
        f.demo->landscape.drawSky(f.demo->frameView());
        glFinish();
    }
    glViewport(0, 0, kWidth, kHeight);
}
// Registered in film order: every moment plays on from the one before.
BENCHMARK(BM_Sky)->ArgName("second")->Arg(80)->Arg(135)->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Reflection(benchmark::State& state) {
    Film& f = film();
    f.showFrame(nearestFrame(static_cast<double>(state.range(0)), kFps));
    glViewport(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        f.demo->ocean.drawReflection(f.demo->frameView());
        glFinish();
    }
}
BENCHMARK(BM_Reflection)->ArgName("second")->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
