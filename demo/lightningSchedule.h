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

// The current strike: its bolt, where it starts and the light points along it.
struct Strike {
    BoltParameters boltParameters;  // shape parameters of the bolts
    BoltNode boltRoot;              // first segment of the current bolt; the rest hangs off it
    Vector3 strikeStart;            // upper end of the current strike
    Vector3 boltLights[2][5] = {};  // set 0 counted from the top, set 1 from the lower end
    bool strikeActive = false;      // a strike is being shown
    int strikeLightCount = 0;       // bolt lights in use (0 or 5)
};

class LightningSchedule {
public:
    // One frame at time t (seconds), T = t / 4. `cloudHeight` is where the bolts
    // start, `pylonBase` the point the aimed strikes end on.
    void update(float t, float T, float cloudHeight, const Vector3& pylonBase, Strike& strike);

    float lastStrikeTime = 0.0f;  // when the current or last strike began
    float strikeInterval = 0.0f;  // how long the current strike stays
    bool windowEntered = false;   // lastStrikeTime has been set
};

// Where light points go when they must light nothing.
constexpr float kFarAway = 1e10f;
