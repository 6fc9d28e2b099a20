#include "demo/demo.h"

#include <cstdio>
#include <cstdlib>

#include "data/song/embeddedSong.h"
#include "gl/driverFeatures.h"
#include "gl/extensions.h"
#include "synth/player.h"

namespace {

// The point a view matrix maps to the origin: -R^T * translation.
Vector3 eyeOfView(const Matrix4& view) {
    const Vector3 t(view[12], view[13], view[14]);
    return Vector3(-(view[0] * t.x + view[1] * t.y + view[2] * t.z), -(view[4] * t.x + view[5] * t.y + view[6] * t.z),
                   -(view[8] * t.x + view[9] * t.y + view[10] * t.z));
}

// Holds a value for the lifetime of the object and puts it back at the end.
template <typename T>
class Restored {
public:
    explicit Restored(T& value) : value_(value), kept_(value) {}
    Restored(T& value, const T& meanwhile) : Restored(value) { value = meanwhile; }
    ~Restored() { value_ = kept_; }
    Restored(const Restored&) = delete;
    Restored& operator=(const Restored&) = delete;

private:
    T& value_;
    const T kept_;
};

// The frame's view, seen from `eye` towards `target`.
FrameView viewFrom(const FrameView& frame, const Vector3& eye, const Vector3& target) {
    FrameView view = frame;
    view.viewMatrix = viewTowards(eye, target, Vector3(0.0f, 0.0f, 1.0f));
    view.cameraPosition = eye;
    view.frustum = Frustum(identityMatrix4, view.viewMatrix, view.projectionMatrix);
    return view;
}

}  // namespace

// ---------------------------------------------------------------------------
// Loading
// ---------------------------------------------------------------------------

void Demo::beginLoading() { landscape.buildAhead(); }

int Demo::loadStage(int renderWidthIn, int renderHeightIn, int stage) {
    if (stage < 0 || stage >= stageCount) return 0;
    const LoadStage which = static_cast<LoadStage>(stage);

    if (which == LoadStage::start) {
        // Harmless when nothing plays yet.
        synth::stopSong();
        synth::closeSoundOutput();
        // Without its entry points the driver cannot run the film at all. The
        // programs check the whole of gl/driverFeatures.h before loading; this
        // keeps anything else that loads a Demo from calling through null.
        if (!loadGlExtensions()) {
            const std::vector<const char*> names = missingGlEntryPoints();
            const std::vector<std::string> missing(names.begin(), names.end());
            std::fprintf(stderr, "orvalune: %s\n", glMissingLine(missing).c_str());
            std::exit(1);
        }
    }

    for (Scene* scene : loadOrder) scene->loadStage(stage);

    if (which == LoadStage::start) {
        camera.loadCameraPaths();
        camera.placeAtStart();
        renderWidth = renderWidthIn;
        renderHeight = renderHeightIn;
        projectionMatrix = perspectiveMatrix(60.0f, static_cast<float>(renderWidth) / static_cast<float>(renderHeight),
                                             1.0f, 10000000.0f);
    } else if (which == LoadStage::timeline) {
        camera.restart();
        warmUp();
        // The music starts with the last stage, so sound and picture begin
        // together. A damaged song is reported by the player; the film plays on.
        if (liveSound && synth::playSong(embeddedSong(), embeddedSongSize())) synth::restartSong();
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Timeline
// ---------------------------------------------------------------------------

int Demo::update(float t) {
    FrameClock clock;
    clock.t = t;
    clock.T = 0.25f * t;
    clock.dt = started ? t - previousTime : 0.0f;
    started = true;
    previousTime = t;
    time = t;

    bool running = true;
    step("advance camera", [&] { running = camera.advance(clock.T); });
    if (!running) return 1;

    // Landscape (the final scene's switch, then sky, sun and light) first:
    // everything after it stands in that light. The lightning draws random
    // numbers, then the birds' flight; nothing else of the timeline does, so
    // their places are fixed before any later scene that will. The cables
    // step before the walking pylon moves, and perched birds follow the
    // cables' new points; then the cables' ends follow the pylons.
    step("advance landscape", [&] { landscape.advance(clock); });
    step("advance overlay", [&] { overlay.advance(clock); });
    step("advance lightning", [&] { lightning.advance(clock); });
    step("advance birds", [&] { birds.advance(clock); });
    step("advance town", [&] { town.advance(clock); });
    step("advance cables", [&] { cables.advance(clock); });
    step("perch birds", [&] { birds.perch(); });
    step("advance pylons", [&] { pylons.advance(clock); });
    step("cables follow pylons", [&] { cables.followPylons(clock); });
    step("advance ocean", [&] { ocean.advance(clock); });
    step("advance forest", [&] { forest.advance(clock); });

    buildFrameView(clock.t, clock.T);
    // The sun's shadow maps are switched, and first rendered, from the
    // frame's camera and sun.
    step("advance shadows", [&] { shadows.advance(clock); });
    return 0;
}

void Demo::warmUp() {
    buildFrameView(0.0f, 0.0f);
    GLint window[4];
    glGetIntegerv(GL_VIEWPORT, window);
    GLint scissorBox[4];
    glGetIntegerv(GL_SCISSOR_BOX, scissorBox);
    // Everything is drawn as the film draws it, into the film's own targets,
    // but through a scissor of one pixel in the corner of the window: the
    // driver builds its code for a draw whatever the draw covers, and the
    // pixels are not worth shading. The loading screen and the film's first
    // frame clear the window afterwards; every other target is cleared by
    // the pass that draws into it before it is read.
    const auto unseen = [](auto&& draw) {
        glScissor(0, 0, 1, 1);
        glEnable(GL_SCISSOR_TEST);
        draw();
        glDisable(GL_SCISSOR_TEST);
    };

    // The first frame, then what later frames draw with other programs or
    // other states, on the letterbox band as there.
    unseen([&] { render(); });
    glViewport(0, static_cast<GLint>(static_cast<float>(window[3]) * 0.125f), renderWidth, renderHeight);
    unseen([&] { landscape.warmUp(view); });

    // The per-frame shadow maps: the forest, the town and the walking pylon
    // by the sea cast, the landscape receives.
    unseen([&] {
        const Restored<bool> pylonCasts(pylons.walkingPylon.secondRelocationDone, true);
        shadows.warmUp(view);
    });

    // The rest from above the first landscape, where the pylon line, the
    // town, the birds on their cables and the first bolt are all in view.
    const Terrain& ground = landscape.terrains[0];
    const Vector3 townCentre(TownScene::originX, TownScene::originY,
                             ground.heightAt(TownScene::originX, TownScene::originY));
    const FrameView above =
        viewFrom(view, townCentre + Vector3(-6000.0f, -40000.0f, 30000.0f), townCentre + Vector3(-6000.0f, 0.0f, 0.0f));
    const Restored<int> townTriangles(town.trianglesDrawn), birdTriangles(birds.trianglesDrawn);
    unseen([&] {
        cables.warmUp();
        cables.draw(above);
        pylons.draw(above);
        {
            const Restored<bool> byDay(town.townDaylight, true);
            town.draw(above);
            town.drawLate(above);
        }
        {
            // At night, with its lights burning and going out.
            const Restored<bool> byDay(town.townDaylight, false);
            const Restored<float> fade(town.townTime, 0.5f);
            town.drawAtNight(above);
        }
        {
            const Restored<bool> struck(lightning.strike.strikeActive, true);
            lightning.draw(above);
        }
        birds.draw(above);
    });
    // The birds' model is left as loading left it.
    if (birds.birdModel) {
        birds.birdModel->setKeyRange(0, 5);
        birds.birdModel->setTime(0.0f);
        birds.birdModel->update();
    }

    // The sea and its reflection, as the final scene shows them.
    unseen([&] {
        const Restored<int> reflections(ocean.reflectionsDrawn), surfaces(ocean.surfacesDrawn);
        ocean.warmUp(view);
    });

    // Title and credits over the whole window, after the passes the film
    // draws them after.
    glViewport(window[0], window[1], window[2], window[3]);
    unseen([&] { overlay.draw(view); });

    glScissor(scissorBox[0], scissorBox[1], scissorBox[2], scissorBox[3]);
    glFinish();
}

void Demo::buildFrameView(float t, float T) {
    view.worldMatrix = worldMatrix;
    view.viewMatrix = camera.viewMatrix;
    view.projectionMatrix = projectionMatrix;
    view.cameraPosition = eyeOfView(camera.viewMatrix);
    view.frustum = Frustum(identityMatrix4, camera.viewMatrix, projectionMatrix);
    view.detailScale = 0.5f * static_cast<float>(renderHeight) * projectionMatrix[5];
    view.time = t;
    view.T = T;
    view.sunPosition = landscape.sky.sunPosition;
    view.lightIntensity = landscape.sky.lightIntensity;
    view.boltLightsTop = lightning.strike.boltLights[0];
    view.boltLightsBottom = lightning.strike.boltLights[1];
    view.strikeLightCount = lightning.strike.strikeLightCount;
}

// ---------------------------------------------------------------------------
// Frame
// ---------------------------------------------------------------------------

// The forest and, by day, the town come before the ground they stand on:
// they fill the depth buffer first, so the ground and the sky behind them
// are never shaded (the same picture, since none of them blends over the
// others). At night the town comes late: its lights blend over the ground
// and the sky, and its buildings cover the bolts' glows behind them. The
// pylons ask which of their parts what is drawn before them hides, and are
// drawn only after the shadows and the sky, so that the answers come while
// the rasterizer still has work queued (the same picture too: they are
// opaque, and the two passes before them only change pixels of the ground
// and the clear sky, which a pylon in front covers whole). The sea asks
// likewise, after the ground, where in the picture it shows, and its
// reflection is drawn into its own target just before the sea, only where
// the sea's pixels read it. A pass marked `flush`
// hands its work to the rasterizer's threads at once, so they draw it while
// this thread goes on with the next passes.
const Demo::Pass Demo::scenePasses[] = {
    {"draw clouds", [](Demo& d) { d.landscape.drawClouds(d.view); }, false},
    {"render shadow maps", [](Demo& d) { d.shadows.renderMaps(d.view); }, false},
    {"draw forest", [](Demo& d) { d.forest.draw(d.view); }, true},
    {"draw town early", [](Demo& d) { d.town.draw(d.view); }, true},
    {"draw terrain", [](Demo& d) { d.landscape.draw(d.view); }, true},
    {"ask town occlusion", [](Demo& d) { d.town.askOcclusion(d.view); }, false},
    {"ask bird occlusion", [](Demo& d) { d.birds.askOcclusion(d.view); }, false},
    {"ask sea occlusion", [](Demo& d) { d.ocean.askOcclusion(d.view); }, false},
    {"ask pylon occlusion", [](Demo& d) { d.pylons.askOcclusion(d.view); }, true},
    {"draw shadows", [](Demo& d) { d.shadows.draw(d.view); }, false},
    {"draw sky", [](Demo& d) { d.landscape.drawSky(d.view); }, true},
    {"draw town by day late", [](Demo& d) { d.town.drawLate(d.view); }, false},
    {"draw pylons", [](Demo& d) { d.pylons.draw(d.view); }, false},
    {"draw cables", [](Demo& d) { d.cables.draw(d.view); }, false},
    {"draw lightning", [](Demo& d) { d.lightning.draw(d.view); }, false},
    {"draw reflection", [](Demo& d) { d.ocean.drawReflection(d.view); }, false},
    {"draw sea", [](Demo& d) { d.ocean.draw(d.view); }, false},
    {"draw town at night", [](Demo& d) { d.town.drawAtNight(d.view); }, true},
    {"draw birds", [](Demo& d) { d.birds.draw(d.view); }, false},
};
const int Demo::scenePassCount = static_cast<int>(sizeof scenePasses / sizeof scenePasses[0]);

void Demo::render() {
    // The viewport is the whole window (see the top of this file).
    GLint window[4];
    glGetIntegerv(GL_VIEWPORT, window);

    // The letterbox band: full width, 0.75 of the height, centred.
    glViewport(0, static_cast<GLint>(static_cast<float>(window[3]) * 0.125f), renderWidth, renderHeight);

    // The clear ignores the viewport, so the bars turn black here too.
    glClearStencil(0);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);

    for (const Pass& pass : scenePasses) {
        step(pass.name, [&] { pass.draw(*this); });
        if (pass.flush) glFlush();
    }

    // Title, credits and vignette over the whole window.
    glViewport(window[0], window[1], window[2], window[3]);
    step("draw overlay", [&] { overlay.draw(view); });
}
