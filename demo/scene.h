#pragma once
// The interface every element of the film offers its conductor (the Demo).
//
// A scene owns its state and its GL objects. The conductor calls, in its own
// fixed orders:
//   - loadStage(stage) for every loading stage of the stage table
//     (demo/loadStages.h), once each, in order; a scene does its share of
//     the stages it builds for (comparing static_cast<LoadStage>(stage)
//     with the table's names) and ignores the rest;
//   - advance(clock) once per frame, at the scene's place in the timeline;
//   - draw(view) once per frame, at the scene's place among the passes, with
//     the one view built for the frame. A scene with more than one pass (the
//     landscape draws the ground before the pylons and the sky after them)
//     offers the others as named operations that the conductor calls in turn.
// Every pass states its GL state with a ScopedPass (gl/passState.h) and leaves
// the default state behind. Every time a scene compares against is a cue of
// the cue sheet (demo/cueSheet.h).
//
// A scene whose objects throw sunlight shadows overrides castShadows: the
// shadow scene calls it once per shadow map while it renders the maps.

#include "demo/loadStages.h"
#include "scene/frameView.h"
#include "scene/shadowMaps.h"

// The frame's clock, as the timeline hands it to the scenes.
struct FrameClock {
    float t = 0.0f;   // seconds since the first running frame
    float T = 0.0f;   // timeline units, t / 4
    float dt = 0.0f;  // seconds since the previous frame (0 on the first)
};

class Scene {
public:
    virtual ~Scene() = default;
    // A short name, for the loader's timings and the recorder's profile.
    virtual const char* name() const = 0;
    virtual void loadStage(int stage) = 0;
    virtual void advance(const FrameClock& clock) = 0;
    virtual void draw(const FrameView& view) = 0;
    // Draws the scene's casters' depth into the shadow map `shadow` (its
    // projection and view, its frustum, which map); returns the number of
    // objects drawn (a map nothing was drawn into is not read, so a caster
    // that draws must count). Only depth counts: no colour buffer. The maps
    // come finest first, so a caster wholly inside an earlier map may skip
    // the wider ones.
    virtual int castShadows(const ShadowView& shadow) { return 0; }
    // A scene whose casters stand still (they neither move nor change while
    // it is shown) appends spheres around them, in world space: they are
    // drawn once into the still casters' map (castShadows with the layer
    // `still`) and left out of the five maps (the layer `moving`) for as long
    // as the sun and these spheres stay the same.
    virtual void stillShadowCasters(std::vector<Vector4>& spheres) const {}
};
