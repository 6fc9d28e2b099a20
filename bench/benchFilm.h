#pragma once
// The film as the benchmarks play it: a 640x480 headless context, the demo
// loaded once (it lives until the process ends, as in the programs) and its
// timeline run forward at 30 frames a second.
#include <cstdio>
#include <cstdlib>

#include "demo/demo.h"
#include "gl/extensions.h"
#include "platform/headless.h"
#include "recorder/options.h"

struct BenchFilm {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr int kFps = 30;
    static int renderHeight() { return static_cast<int>(static_cast<float>(kHeight) * 0.75f); }

    HeadlessContext context;
    Demo* demo = nullptr;
    long nextFrame = 0;  // the first frame whose update has not run

    // `program` names the benchmark in the one-line message when no context
    // can be made.
    explicit BenchFilm(const char* program) {
        if (!context.create(kWidth, kHeight)) {
            std::fprintf(stderr, "%s: no OpenGL context: %s\n", program, context.error().c_str());
            std::exit(1);
        }
        glViewport(0, 0, kWidth, kHeight);
        demo = new Demo();
        demo->liveSound = false;
        for (int stage = 0; demo->loadStage(kWidth, renderHeight(), stage); ++stage) {
        }
    }

    // Runs the updates of every frame before `frame` that has not run yet.
    void playUpTo(long frame) {
        for (; nextFrame < frame; ++nextFrame) demo->update(frameTime(nextFrame, kFps));
    }
    // Runs the next frame's update.
    void updateNext() { demo->update(frameTime(nextFrame++, kFps)); }

    static long frameAt(long seconds) { return nearestFrame(static_cast<double>(seconds), kFps); }
};
