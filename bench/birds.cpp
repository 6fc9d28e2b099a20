// Processor cost of the flock per frame: skinning the bird's three meshes once
// per bird (fifty birds) without GL, and the whole drawBirds pass (skinning,
// buffer uploads and draws) on the driver at hand (llvmpipe here).
#include <benchmark/benchmark.h>

#include <cstdio>

#include "data/model/embeddedModel.h"
#include "gl/passState.h"
#include "scene/birdFlock.h"
#include "scene/modelLoader.h"
#include "support/gl_fixture.h"

namespace {

// Fixture shared by both benchmarks: the bird model, the view matrix its loader gets, and a flock
// laid out once so every run skins and draws the same poses.
struct BirdBench {
    Matrix4 view;
    SceneNode* model = nullptr;
    BirdFlock flock;

    BirdBench() {
        std::string error;
        if (!ensureGlContext(&error)) {
            std::fprintf(stderr, "no GL context: %s\n", error.c_str());
            // Without a context the model stays null, and each benchmark then skips with "no
            // model".
            return;
        }
        // Only the view matrix is handed over; the world and projection pointers are null.
        model = loadModel(embeddedBirdModel(), embeddedBirdModelSize(), nullptr, &view, nullptr);
        flock.reset(BirdFlock::kBirdCount);
        // Each bird is taken off its rope and gets a pose time 0.1 apart, on a grid ten wide with
        // 40-unit spacing at z = -300; bird 23, for example, sits at (120, 80, -300) with time
        // 2.3.
        for (int i = 0; i < flock.birdCount; ++i) {
            const std::size_t b = static_cast<std::size_t>(i);
            flock.birdOnRope[b] = 0;
            flock.birdBodyOnly[b] = 0;
            flock.birdTime[b] = 0.1f * static_cast<float>(i);
            flock.birdMatrices[b][12] = 40.0f * static_cast<float>(i % 10);
            flock.birdMatrices[b][13] = 40.0f * static_cast<float>(i / 10);
            flock.birdMatrices[b][14] = -300.0f;
        }
    }
};

// Built on first use and shared by both benchmarks, so the context and model load only once.
BirdBench& bench() {
    static BirdBench b;
    return b;
}

// Depth first over the whole tree, skinning every node tagged as a skinned mesh.
void skinMeshes(SceneNode* node) {
    if (node->kindTag() == kSkinnedMeshNodeKind) static_cast<SkinnedMeshNode*>(node)->skin();
    for (int i = 0; i < node->childCount(); ++i) skinMeshes(node->child(i));
}

void BM_SkinFiftyBirds(benchmark::State& state) {
    BirdBench& b = bench();
    if (!b.model) {
        state.SkipWithError("no model");
        return;
    }
    // The wing-beat keys, as a flying bird uses them.
    b.model->setKeyRange(3, 5);
    for (auto _ : state) {
        for (int i = 0; i < b.flock.birdCount; ++i) {
            // Each bird's own time is set before skinning, so every pass computes a different
            // pose.
            b.model->setTime(b.flock.birdTime[static_cast<std::size_t>(i)]);
            skinMeshes(b.model);
        }
        // Keeps the skinned results from being optimized away.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_SkinFiftyBirds)->Unit(benchmark::kMillisecond);

void BM_DrawFiftyBirds(benchmark::State& state) {
    BirdBench& b = bench();
    if (!b.model) {
        state.SkipWithError("no model");
        return;
    }
    // Set once, outside the timed loop.
    loadProjection(perspectiveMatrix(60.0f, 1.333f, 1.0f, 100000.0f));
    for (auto _ : state) {
        drawBirds(b.model, b.flock);
        // Waits for the driver so the time includes its work, not just the queueing.
        glFinish();
    }
}
BENCHMARK(BM_DrawFiftyBirds)->Unit(benchmark::kMillisecond);

}  // namespace
