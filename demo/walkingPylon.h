#pragma once
// The story of the falling pylon: it shakes after the lightning hits it, the
// cables of the two spans that meet at it snap, it tears loose and walks away
// on its two legs, is moved twice to new places and finally comes to rest.
//
// The pylon is a skinned mesh driven by a skeleton of a root and four bones
// (upper legs 0 and 1, lower legs 2 and 3); this module animates that skeleton
// every frame. The cables hang from the pylons' root matrices (cableAnchor);
// what they do when the pylon breaks loose is theirs (demo/cableScene.h).

#include <functional>

#include "math/matrix.h"
#include "math/transformNode.h"
#include "math/vector.h"
#include "render/ropeSimulation.h"
#include "scene/landscapePasses.h"

// Ground height of the landscape currently shown.
using GroundHeight = std::function<float(float x, float y)>;

// What animate() needs of the world around the pylon line, for one frame.
struct PylonFrame {
    Vector3 sunPosition;
    GroundHeight groundHeight;
};

// The two ends of cable `cable` (0..9) of span `span`, the span from pylon
// `span` to pylon span + 1: the cable's mount on each pylon, carried by that
// pylon's root matrix (palette entry 0), so the cables follow the walking
// pylon's body wherever it goes.
RopeAnchor cableAnchor(const PylonLine& line, int span, int cable);

class WalkingPylon {
public:
    // Skeleton animation, into the line's animated palette.
    void animate(float t, float T, PylonLine& line, const PylonFrame& frame);

    // How often the pylon has been moved to a new place (0, 1 or 2).
    int relocations() const { return int(firstRelocationDone) + int(secondRelocationDone); }
    // By the sea the pylon casts its shadow into the sun's shadow maps.
    bool pylonShadows() const { return secondRelocationDone; }

    // The skeleton: a root and four bones (upper legs 0 and 1, lower legs 2
    // and 3), and the extra transform that relocations and walking move.
    TransformNode boneRoot;
    TransformNode* bones[4] = {nullptr, nullptr, nullptr, nullptr};
    Matrix4 fallingPylonBase;

    // Turns the base about its own vertical axis until its walking direction
    // (its -y axis) points along u, and moves it by d.
    static void relocate(Matrix4& base, const Vector3& d, const Vector3& u);

    float walkPhase = 0.3f;   // one step of each leg per 4 units
    float walkStep = 0.0f;    // change of walkPhase in the current frame
    float restPhase = -1.0f;  // where the walk will stop; negative until chosen
    float restGap = 0.0f;     // distance to restPhase at the previous frame
    float restTime = 0.0f;    // t at which the walk stopped
    bool firstRelocationDone = false;
    bool secondRelocationDone = false;
    bool walking = false;
    bool mayRest = false;
    bool resting = false;

private:
    void shake(float a, float b, float c, const PylonLine& line, const PylonFrame& frame);
    void walk(float T, const PylonLine& line, const PylonFrame& frame);
};
