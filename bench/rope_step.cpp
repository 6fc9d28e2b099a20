// GPU cost of the cable simulation on the driver at hand (llvmpipe here):
// one step of 128 ropes x 128 points with 15 relaxation passes, and the
// read-back of the final points into the vertex buffer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "render/ropeSimulation.h"
#include "support/gl_fixture.h"

namespace {

struct RopeBench {
    RopeSimulation ropes;
    GLuint ground = 0;
    bool ready = false;

    RopeBench() {
        std::string error;
        if (!ensureGlContext(&error)) {
            std::fprintf(stderr, "no GL context: %s\n", error.c_str());
            return;
        }
        std::vector<float> heights(256 * 256, 0.0f);
        glGenTextures(1, &ground);
        glBindTexture(GL_TEXTURE_2D, ground);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA16F_ARB, 256, 256, 0, GL_ALPHA, GL_FLOAT, heights.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        std::vector<RopeAnchor> anchors(128);
        for (int r = 0; r < 128; ++r) {
            anchors[static_cast<size_t>(r)] = {Vector3(0, 10.0f * r, 160), Vector3(3000, 10.0f * r, 160)};
        }
        ropes.setup(128, 128, anchors.data(), 0.5f, 15);
        ready = true;
    }
};

RopeBench& bench() {
    static RopeBench b;
    return b;
}

void finish() {
    // Wait for the driver so the time is the work, not the queueing.
    glFinish();
}

void BM_RopeStep(benchmark::State& state) {
    RopeBench& b = bench();
    if (!b.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        b.ropes.step(1.0f / 30.0f, b.ground, 40000.0f, false);
        finish();
    }
}
BENCHMARK(BM_RopeStep)->Unit(benchmark::kMillisecond);

void BM_RopeStepWithReadBack(benchmark::State& state) {
    RopeBench& b = bench();
    if (!b.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    for (auto _ : state) {
        b.ropes.step(1.0f / 30.0f, b.ground, 40000.0f, true);
        finish();
    }
}
BENCHMARK(BM_RopeStepWithReadBack)->Unit(benchmark::kMillisecond);

void BM_RopeReadBack(benchmark::State& state) {
    RopeBench& b = bench();
    if (!b.ready) {
        state.SkipWithError("no GL context");
        return;
    }
    RenderTarget& final = b.ropes.targets[3];
    for (auto _ : state) {
        final.beginRender();
        b.ropes.pointBuffer->readFramebuffer(GL_COLOR_ATTACHMENT0_EXT, 128, 128);
        final.endRender();
        finish();
    }
}
BENCHMARK(BM_RopeReadBack)->Unit(benchmark::kMillisecond);

}  // namespace
