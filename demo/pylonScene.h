#pragma once
// The line of ten power pylons and the one that walks: the pylon model, where
// each pylon stands, and the walking pylon's skeleton and story (it shakes,
// tears loose, walks, is moved twice and comes to rest by the sea). The
// pylons publish where their cables hang and what became of the struck
// pylon; the cables (demo/cableScene.h) read it and know nothing else of them.

#include "demo/scene.h"
#include "demo/walkingPylon.h"
#include "gl/oglsl_head.h"
#include "scene/landscapePasses.h"
#include "scene/pylonOcclusion.h"

class LandscapeScene;

class PylonScene : public Scene {
public:
    // The pylons stand on the landscape's ground.
    explicit PylonScene(const LandscapeScene& landscape) : landscape_(landscape) {}

    const char* name() const override { return "pylons"; }
    // pylonModel: the model, the skeleton, the bounds. pylonLine: the line
    // and the cable mounts. programs. timeline: start values.
    void loadStage(int stage) override;
    // The final scene hides all but the walking pylon; then the walking
    // pylon's skeleton.
    void advance(const FrameClock& clock) override;
    // Asks which parts of the pylons the scene drawn so far (the forest, the
    // ground) hides; the answers come while the next passes are submitted.
    void askOcclusion(const FrameView& view);
    // Every pylon in the camera's frustum, but the parts the last
    // askOcclusion of this frame found hidden.
    void draw(const FrameView& view) override;
    // Once the walking pylon has reached the sea: the shown pylons' depth,
    // each drawn into the maps up to the first that wholly holds it.
    int castShadows(const ShadowView& shadow) override;

    // Where the falling pylon stands (the foot the aimed strikes end on).
    Vector3 fallingPylonBasePoint() const;

    // What the cables hang from (from stage `LoadStage::pylonLine` on): the
    // spans between neighbouring pylons, and the two ends of cable `cable`
    // (0..9) of span `span` as the pylons stand this frame.
    int spanCount() const { return line.pylonCount > 0 ? line.pylonCount - 1 : 0; }
    RopeAnchor cableAnchor(int span, int cable) const { return ::cableAnchor(line, span, cable); }
    // The pylon the lightning tears loose: the spans on either side of it
    // (span struckPylon() - 1 and span struckPylon()) snap.
    int struckPylon() const { return line.fallingPylon; }
    // How often the struck pylon has been moved to a new place; the cables
    // hanging from it settle anew after each move.
    int relocations() const { return walkingPylon.relocations(); }

    PylonLine line;              // model, placements and palettes
    WalkingPylon walkingPylon;   // skeleton and story of the falling pylon
    Vector3 lineStart, lineEnd;  // ends of the straight line the pylons stand on
    ShaderProgram pylonProgram;
    ShaderProgram pylonRestProgram;  // the pylons at rest, without skinning
    ShaderProgram shadowDepthProgram;

private:
    std::vector<unsigned char> shadowInside_;  // per pylon: wholly inside an earlier map
    PylonOcclusion occlusion_;                 // the parts hidden this frame
    const LandscapeScene& landscape_;
};
