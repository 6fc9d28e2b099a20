#pragma once
// The sun's shadows over the landscape: five nested shadow maps rendered from
// the sun around the camera, and the pass that darkens the landscape through
// them. The casters are scenes (the town, the forest, the pylons) that draw
// their depth when asked through Scene::castShadows.

#include <initializer_list>
#include <vector>

#include "demo/scene.h"
#include "gl/oglsl_head.h"
#include "scene/shadowMaps.h"

class LandscapeScene;

class ShadowScene : public Scene {
public:
    // `view` is the conductor's frame view (the first render reads the
    // camera and the sun from it); `casters` draw into the maps in this order.
    ShadowScene(const LandscapeScene& landscape, const FrameView& view, std::initializer_list<Scene*> casters)
        : landscape_(landscape), view_(view), casters_(casters) {}

    const char* name() const override { return "shadows"; }
    // programs: the receiver program. shadowMaps ("init shadowmaps"): the
    // maps. timeline: the first render is due.
    void loadStage(int stage) override;
    // Maps off in the storm, on again in the final scene, off for the final
    // brightening; the film's first render (without the town), once. Runs
    // after the frame's view is built.
    void advance(const FrameClock& clock) override;
    // The receiver pass: the landscape darkened where the maps find shadow.
    void draw(const FrameView& view) override;
    // The maps of this frame, when the sky asks for them every frame.
    void renderMaps(const FrameView& view);
    // Renders the maps as the per-frame renders do (the town among the
    // casters) and draws the receivers through them, then puts the maps'
    // bookkeeping back as it was, their depth undefined again (the next
    // render clears every map). For loading: the programs and states of both
    // passes are then used once before the film needs them.
    void warmUp(const FrameView& view);

    ShadowMaps maps;
    ShaderProgram shadowReceiverProgram;
    ShaderProgram stillReceiverProgram;  // through the still casters' map
    ShaderProgram bothReceiverProgram;   // through one of the five maps and the still one
    bool firstShadowRender = false;      // the film's first frame still has to render the maps

private:
    void render(const FrameView& view, bool drawTown);

    const LandscapeScene& landscape_;
    const FrameView& view_;
    std::vector<Scene*> casters_;
    std::vector<Vector4> stillCasters_;  // of the last render
};
