#pragma once
// The power cables: 128 ropes simulated on the graphics card, ten per span
// between neighbouring pylons, that snap next to the struck pylon and hang
// from the walking pylon by the sea. The cables hang from the anchors the
// pylons publish (demo/pylonScene.h); the snapping, the release and the
// settling after the pylon is moved are the cables' own.

#include <functional>
#include <vector>

#include "demo/scene.h"
#include "render/ropeSimulation.h"

class LandscapeScene;
class PylonScene;

constexpr int kCablesPerSpan = 10;                  // cables of one span, one per mount of a pylon
constexpr int kSnapTableSize = 2 * kCablesPerSpan;  // snapDelay / snapPoint entries: both snapping spans

// The rope that carries cable `cable` (0..9) of span `span`, the span from
// pylon `span` to pylon span + 1: the ropes are numbered span by span.
constexpr int spanRope(int span, int cable = 0) { return kCablesPerSpan * span + cable; }

// Writes one texel (point, rope) of the rope simulation's mask.
using MaskTexelWriter = std::function<void(int rope, int point, float r, float g, float b, float a)>;

class CableScene : public Scene {
public:
    // The ropes hang from the pylons and lie on the shown landscape.
    CableScene(const LandscapeScene& landscape, const PylonScene& pylons) : landscape_(landscape), pylons_(pylons) {}

    const char* name() const override { return "cables"; }
    // ropes ("init ropesim"): the ropes, settled to rest. timeline: the snap
    // table and the start values.
    void loadStage(int stage) override;
    // The final scene lets go of the broken cables; the two spans at the
    // struck pylon snap; one simulation step with read-back.
    void advance(const FrameClock& clock) override;
    // After the pylons have moved: the ropes' ends onto the pylons' anchors
    // of this frame, and, for 41 frames after the struck pylon is moved, one
    // settling step each (without read-back), the cables hidden meanwhile.
    void followPylons(const FrameClock& clock);
    // The cables, lit by the light level, unless they are settling.
    void draw(const FrameView& view) override;
    // A step's passes once, the ropes left as they are (for loading).
    void warmUp();

    // The first of the two spans that snap (the second follows it): the span
    // that ends at the struck pylon.
    int snappingSpan() const;
    // The cables are hidden while they settle after the pylon is moved.
    bool ropesVisible() const { return !settling; }

    // Cuts the cables of span `span` from the span6Snaps cue and those of
    // span + 1 from span7Snaps, each after its own delay, next to the pylon
    // between them (snap table entries 0..9 and 10..19).
    static void snapCables(float T, int span, const float* snapDelay, const float* snapPoint,
                           const MaskTexelWriter& setMaskTexel);
    // Final scene: lets go of the long pieces of both spans.
    static void releaseCables(int span, const float* snapPoint, const MaskTexelWriter& setMaskTexel);

    RopeAnchor ropeAnchors[128] = {};  // initial ends of the ropes
    RopeSimulation ropes;              // the simulation; its own anchors follow the pylons
    std::vector<float> snapDelay;      // per cable: delay of its snap (20)
    std::vector<float> snapPoint;      // per cable: where along it it snaps, 0..1 (20)
    bool brokenSpanOnly = false;       // only the first snapping span is drawn
    bool cablesReleased = false;       // the final scene has let go of the long pieces
    bool settling = false;             // settling after the pylon was moved
    int settleCount = 0;               // settling steps done since

private:
    // One step on the shown landscape, with the identity matrices its
    // full-screen passes need.
    void step(float dt, bool readBack);

    const LandscapeScene& landscape_;
    const PylonScene& pylons_;
    int relocationsSeen_ = 0;  // the pylon's moves the cables have settled after
};
