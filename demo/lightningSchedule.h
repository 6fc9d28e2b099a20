#pragma once
// The storm's strike schedule: from T = 15.5 to 39.7 the sky throws short
// strikes (0.15 to 0.3 s) separated by pauses of up to half a second, first
// over an area that drifts towards the pylon line, later spread over a second
// area; from T = 19.3 to 20.85 every bolt is moved so that it hits the falling
// pylon. Each strike regrows the bolt from the current generator state and
// resamples its light points.

#include <cstdint>

#include "math/vector.h"
#include "render/lightning.h"

// The Demo's lightning fields that a strike rewrites.
struct StrikeFields {
    BoltNode* boltRoot = nullptr;
    const BoltParameters* parameters = nullptr;
    Vector3* strikeStart = nullptr;
    Vector3 (*boltLights)[5] = nullptr;  // set 0 from the top, set 1 from the end
    std::uint8_t* strikeActive = nullptr;
    std::int32_t* strikeLightCount = nullptr;
};

class LightningSchedule {
public:
    // One frame at time t (seconds), T = t / 4. `cloudHeight` is where the bolts
    // start, `pylonBase` the point the aimed strikes end on.
    void update(float t, float T, float cloudHeight, const Vector3& pylonBase, StrikeFields& fields);

    float lastStrikeTime = 0.0f;  // when the current or last strike began
    float strikeInterval = 0.0f;  // how long the current strike stays
    bool windowEntered = false;   // lastStrikeTime has been set

    static constexpr float kStormStart = 15.5f;
    static constexpr float kStormEnd = 39.7f;
    static constexpr float kAimedStart = 19.3f;
    static constexpr float kAimedEnd = 20.85f;
};

// Where light points go when they must light nothing.
constexpr float kFarAway = 1e10f;
