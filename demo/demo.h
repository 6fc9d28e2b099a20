// The demo: the conductor of the film. It owns the scenes and keeps the
// order of the loading stages, of the timeline's steps and of the passes;
// it holds what the scenes share (the camera, the matrices) and builds one
// frame view per frame that every pass receives.
//
// How a host drives it (the shell's main loop, or orvalune-capture):
//   1. Construct the one Demo before any window or GL context exists; the
//      constructor makes no GL call. beginLoading() may follow at once: it
//      starts the loading work that needs no context on a thread of its own.
//   2. Create the window and its GL context, make it current and set the
//      viewport to the whole window: glViewport(0, 0, windowWidth, windowHeight).
//      render() reads the window size back from that viewport every frame (for
//      the letterbox band and the window-space overlay), so the host never
//      passes it separately. Leave the viewport at the whole window between
//      frames.
//   3. Call loadStage(windowWidth, trunc(windowHeight * 0.75), stage) for
//      stage = 0, 1, 2, ... until it returns 0 (after the last stage of
//      demo/loadStages.h). The first stage (LoadStage::start) loads
//      the GL extension entry points; when the driver lacks one it prints one
//      line on stderr and ends the process with exit code 1.
//   4. Every frame: update(t) with t the seconds since the first running frame
//      (0 on that frame); when it returns nonzero the film is over and nothing
//      is drawn. Otherwise render(), then swap buffers.
//
// Everything the Demo builds lives until the process ends; nothing is released.
#pragma once

#include "demo/birdScene.h"
#include "demo/cableScene.h"
#include "demo/cueSheet.h"
#include "demo/filmCamera.h"
#include "demo/forestScene.h"
#include "demo/landscapeScene.h"
#include "demo/lightningScene.h"
#include "demo/loadStages.h"
#include "demo/oceanScene.h"
#include "demo/overlayScene.h"
#include "demo/pylonScene.h"
#include "demo/shadowScene.h"
#include "demo/townScene.h"
#include "math/matrix.h"
#include "scene/frameView.h"

// Told where each step of a frame begins and ends (the recorder's profile).
class StepTimer {
public:
    virtual ~StepTimer() = default;
    virtual void begin(const char* step) = 0;
    virtual void end(const char* step) = 0;
};

class Demo {
public:
    static constexpr int stageCount = loadStageCount;  // the stages of demo/loadStages.h

    Demo() = default;
    Demo(const Demo&) = delete;
    Demo& operator=(const Demo&) = delete;

    // Starts the loading work that needs no GL context on a thread of its
    // own, so that it goes on while the host makes its window and context.
    // Optional: the first stage starts it otherwise. The film is the same.
    void beginLoading();
    // Runs loading stage `stage` and returns 1; returns 0 and does nothing for
    // a stage past the last. Stages must run in order, each once.
    int loadStage(int renderWidthIn, int renderHeightIn, int stage);
    // Advances the film to t seconds; nonzero once the last segment is over.
    int update(float t);
    // Draws the frame that update() just set up, letterboxed, with the overlay.
    void render();

    // The view the passes of the current frame draw with.
    const FrameView& frameView() const { return view; }

    // Whether the last stage starts the song on the sound output. The
    // recorder turns it off: it has no listener and renders the song apart.
    bool liveSound = true;
    // When set, every step of update() and render() is reported to it.
    StepTimer* stepTimer = nullptr;

    // The scenes, in the order they load.
    LandscapeScene landscape;
    PylonScene pylons{landscape};
    CableScene cables{landscape, pylons};
    LightningScene lightning{landscape, pylons};
    BirdScene birds{landscape, cables};
    OverlayScene overlay;
    TownScene town{landscape, lightning};
    ShadowScene shadows{landscape, view, {&town, &forest, &pylons}};
    OceanScene ocean{landscape, camera};
    ForestScene forest{landscape};

    FilmCamera camera;
    Matrix4 worldMatrix;                    // identity: the world transform of the scene
    Matrix4 projectionMatrix;               // perspective of the letterbox band [0]
    int renderWidth = 0, renderHeight = 0;  // size of the picture [0]
    float time = 0.0f;                      // t of the last update

    // The frame's passes in drawing order, by name; each draws with the
    // frame's view and leaves the default GL state behind. After a pass
    // marked `flush` its work is handed to the rasterizer (glFlush) while
    // the next passes are still being submitted.
    struct Pass {
        const char* name;
        void (*draw)(Demo& demo);
        bool flush;
    };
    static const Pass scenePasses[];
    static const int scenePassCount;

private:
    Scene* const loadOrder[10] = {&landscape, &pylons,  &cables, &lightning, &shadows,
                                  &ocean,     &overlay, &town,   &forest,    &birds};

    // Builds the frame's view from the camera, the sky and the strike.
    void buildFrameView(float t, float T);
    // Draws the film's first frame once, and the sky's clouds and the ground
    // under a strike, at the end of loading and into nothing anyone sees:
    // the driver finishes each program on its first draw, which would
    // otherwise fall on the first frames of the film. Changes no state of
    // the film.
    void warmUp();
    // Runs f as the named step, reported to the step timer if there is one.
    template <typename F>
    void step(const char* name, F&& f) {
        if (!stepTimer) {
            f();
            return;
        }
        stepTimer->begin(name);
        f();
        stepTimer->end(name);
    }

    FrameView view;
    bool started = false;       // update() has run once
    float previousTime = 0.0f;  // t of the previous call
};
