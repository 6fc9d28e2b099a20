#pragma once
// The story of the falling pylon: it shakes after the lightning hits it, the
// cables of the two spans that meet at it snap, it tears loose and walks away
// on its two legs, is moved twice to new places and finally comes to rest.
//
// The pylon is a skinned mesh driven by a skeleton of a root and four bones
// (upper legs 0 and 1, lower legs 2 and 3); this module animates that skeleton
// every frame, keeps the cable anchors on the pylon's body, and cuts and
// releases the cables through the rope simulation's mask texture.

#include <cstdint>
#include <functional>

#include "math/matrix.h"
#include "math/transformNode.h"
#include "math/vector.h"
#include "scene/landscapePasses.h"

struct RopeAnchor;

// Writes one texel (point, rope) of the rope simulation's mask.
using MaskTexelWriter = std::function<void(int rope, int point, float r, float g, float b, float a)>;
// Ground height of the landscape currently shown.
using GroundHeight = std::function<float(float x, float y)>;
// One rope step without read-back (dt already clamped).
using SettleStep = std::function<void(float dt)>;

// What animate() needs of the world around the pylon line, for one frame.
struct PylonFrame {
    Vector3 sunPosition;
    GroundHeight groundHeight;
    RopeAnchor* ropeAnchors = nullptr;  // the rope simulation's anchor pairs
    SettleStep settleStep;
};

constexpr int kCableCount = 10;     // cables per span
constexpr int kSnapTableSize = 20;  // snapDelay / snapPoint entries

class WalkingPylon {
public:
    // Cuts the cables of span 6 (ropes 60..69) from T = 23.4 and of span 7
    // (ropes 70..79) from T = 26.3, each after its own delay, next to pylon 7.
    static void snapCables(float T, const float* snapDelay, const float* snapPoint,
                           const MaskTexelWriter& setMaskTexel);
    // Final scene: lets go of the long pieces of both spans.
    static void releaseCables(const float* snapPoint, const MaskTexelWriter& setMaskTexel);

    // Skeleton animation (into the line's animated palette), cable anchors and
    // the settling after a relocation.
    void animate(float t, float T, float dt, PylonLine& line, const PylonFrame& frame);

    // The cables are hidden while they settle after a relocation.
    bool ropesVisible() const { return !settling; }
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
    bool settling = false;
    int settleCount = 0;

private:
    void shake(float a, float b, float c, const PylonLine& line, const PylonFrame& frame);
    void walk(float T, const PylonLine& line, const PylonFrame& frame);
    void updateAnchors(const PylonLine& line, RopeAnchor* anchors) const;
};
