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

struct RopeAnchor;

// The demo state the animation reads and writes (all owned by the Demo).
struct PylonRig {
    const Matrix4* pylonMatrices = nullptr;  // pylonCount placements (translations)
    int pylonCount = 0;
    int fallingPylon = 0;
    const Vector3* cableMounts = nullptr;    // 10 mounts in pylon coordinates
    TransformNode* boneRoot = nullptr;
    TransformNode* bones[4] = {nullptr, nullptr, nullptr, nullptr};
    Matrix4* fallingPylonBase = nullptr;
    Matrix4* bonePaletteAnimated = nullptr;  // 8 matrices
    const Matrix4* bonePaletteRest = nullptr;  // 8 identities
};

// Writes one texel (point, rope) of the rope simulation's mask.
using MaskTexelWriter = std::function<void(int rope, int point, float r, float g, float b, float a)>;
// Ground height of the landscape currently shown.
using GroundHeight = std::function<float(float x, float y)>;
// One rope step without read-back (dt already clamped).
using SettleStep = std::function<void(float dt)>;

// What animate() needs besides the rig, for one frame.
struct PylonFrame {
    Vector3 sunPosition;
    GroundHeight groundHeight;
    RopeAnchor* ropeAnchors = nullptr;  // the rope simulation's anchor pairs
    SettleStep settleStep;
    std::uint8_t* ropesVisible = nullptr;
    std::uint8_t* pylonShadows = nullptr;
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

    // Skeleton animation, cable anchors and the settling after a relocation.
    void animate(float t, float T, float dt, PylonRig& rig, PylonFrame& frame);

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
    void shake(float a, float b, float c, PylonRig& rig, const PylonFrame& frame);
    void walk(float T, PylonRig& rig, const PylonFrame& frame);
    void updateAnchors(const PylonRig& rig, RopeAnchor* anchors) const;
};
