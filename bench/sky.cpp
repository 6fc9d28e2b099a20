// The cost of the sky alone: at the moments 80, 135 and 200 s of the film
// (640x480), one whole frame is drawn and then the sky pass is drawn again
// and again over it, finished each time; at 200 s also the sea's reflection,
// which redraws the sky into its own target (asked where the sea shows in
// the frame drawn), and the walking pylon, skinned, into the picture (over
// a cleared depth) and into its shadow maps. The rasterizer runs on the
// calling thread (LP_NUM_THREADS=0), so the CPU time is the pass's work and
// holds on a busy machine, where the real time does not.
#include <benchmark/benchmark.h>

#include "bench/benchFilm.h"

namespace {

BenchFilm& film() {
    static BenchFilm* instance = [] {
        setenv("LP_NUM_THREADS", "0", 0);
        return new BenchFilm("bench_sky");
    }();
    return *instance;
}

// Plays the timeline up to the frame nearest `seconds` and draws that frame
// whole, leaving the viewport on the letterbox band the scene passes draw in.
void showFrame(BenchFilm& f, long seconds) {
    f.playUpTo(BenchFilm::frameAt(seconds) + 1);
    f.demo->render();
    glFinish();
    glViewport(0, static_cast<GLint>(static_cast<float>(BenchFilm::kHeight) * 0.125f), BenchFilm::kWidth,
               BenchFilm::renderHeight());
}

// Shows the frame of the benchmark's moment, then times `draw` over it, each
// time finished, and gives the whole window back.
template <typename Draw>
void timeOverFrame(benchmark::State& state, Draw draw) {
    BenchFilm& f = film();
    showFrame(f, state.range(0));
    for (auto _ : state) {
        draw(*f.demo);
        glFinish();
    }
    glViewport(0, 0, BenchFilm::kWidth, BenchFilm::kHeight);
}

void BM_Sky(benchmark::State& state) {
    timeOverFrame(state, [](Demo& d) { d.landscape.drawSky(d.frameView()); });
}
// Registered in film order: every moment plays on from the one before.
BENCHMARK(BM_Sky)->ArgName("second")->Arg(80)->Arg(135)->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Reflection(benchmark::State& state) {
    BenchFilm& f = film();
    showFrame(f, state.range(0));
    for (auto _ : state) {
        // The sea asks against the ground's depth, as in the frame.
        state.PauseTiming();
        glClear(GL_DEPTH_BUFFER_BIT);
        f.demo->landscape.draw(f.demo->frameView());
        glFinish();
        state.ResumeTiming();
        f.demo->ocean.askOcclusion(f.demo->frameView());
        f.demo->ocean.drawReflection(f.demo->frameView());
        glFinish();
    }
    glViewport(0, 0, BenchFilm::kWidth, BenchFilm::kHeight);
}
BENCHMARK(BM_Reflection)->ArgName("second")->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_Pylons(benchmark::State& state) {
    timeOverFrame(state, [](Demo& d) {
        glClear(GL_DEPTH_BUFFER_BIT);
        d.pylons.draw(d.frameView());
    });
}
BENCHMARK(BM_Pylons)->ArgName("second")->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_ShadowMaps(benchmark::State& state) {
    timeOverFrame(state, [](Demo& d) { d.shadows.renderMaps(d.frameView()); });
}
BENCHMARK(BM_ShadowMaps)->ArgName("second")->Arg(200)->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace
