#pragma once
// The birds' flight: they wake on the cables one after another, take off and
// fly as a loose flock, each steering on its own towards a common direction
// with a little random jitter; in the final scene they set out anew from a
// place by the sea and fly towards the sun.

#include "math/vector.h"
#include "scene/birdFlock.h"

class BirdFlight {
public:
    // One frame at timeline time T, dt seconds after the previous one. Draws
    // three random numbers per flying bird, birds in order (and three per
    // bird once, when they set out anew). `model` (may be null) is switched
    // to the wing beat when a bird takes off.
    void fly(float T, float dt, const Vector3& sunPosition, BirdFlock& flock, SceneNode* model);

    // Where the flock heads; not normalised at the start.
    Vector3 flockDirection{1.0f, 0.0f, 1.0f};
    // The birds have not yet set out anew.
    bool birdsRestartPending = true;

    // The place by the sea the birds set out from, and its spread.
    static constexpr float kRestartX = 2830.0f, kRestartY = 2805.0f, kRestartZ = -450.0f;
    static constexpr float kRestartSpread = 400.0f;
    // A bird's animation runs at four keys per timeline unit; it leaves its
    // rope when the clock reaches key 3.
    static constexpr float kKeysPerUnit = 4.0f;
    static constexpr float kTakeOffKey = 3.0f;
    static constexpr float kSpeed = 100.0f;  // units per second

private:
    void flyOne(Matrix4& m, float dt);
};
