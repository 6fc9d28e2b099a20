#pragma once
// The power cables: 128 ropes simulated on the graphics card, ten per span
// between neighbouring pylons, that snap next to the struck pylon and hang
// from the walking pylon by the sea.

#include <vector>

#include "demo/scene.h"
#include "render/ropeSimulation.h"

class LandscapeScene;
class PylonScene;

class CableScene : public Scene {
public:
    // The ropes hang from the pylons and lie on the shown landscape.
    CableScene(const LandscapeScene& landscape, const PylonScene& pylons) : landscape_(landscape), pylons_(pylons) {}

    const char* name() const override { return "cables"; }
    // 6 ("init ropesim"): the ropes, settled to rest. 13: the snap table and
    // the start values.
    void loadStage(int stage) override;
    // The final scene lets go of the broken cables; the cables of spans 6
    // and 7 snap; one simulation step with read-back.
    void advance(const FrameClock& clock) override;
    // The cables, lit by the light level, unless they are settling.
    void draw(const FrameView& view) override;

    // One simulation step without read-back: the settling after the pylon
    // is moved (dt already clamped).
    void settle(float dt);

    RopeAnchor ropeAnchors[128] = {};   // initial ends of the ropes
    RopeSimulation ropes;               // the simulation; its own anchors follow the pylons
    std::vector<float> snapDelay;       // per cable: delay of its snap (20)
    std::vector<float> snapPoint;       // per cable: where along it it snaps, 0..1 (20)
    bool brokenSpanOnly = false;        // only ropes 60 to 69 are drawn
    bool cablesReleased = false;        // the final scene has let go of the long pieces

private:
    // One step on the shown landscape, with the identity matrices its
    // full-screen passes need.
    void step(float dt, bool readBack);

    const LandscapeScene& landscape_;
    const PylonScene& pylons_;
};
