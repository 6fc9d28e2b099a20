#pragma once
// The light and sky part of the film's timeline: the light level from the
// sun's height, the storm that greys the sky from T = 14, the sunset that
// warms it again (39 to 42), the sunrise over the second landscape (44.8 to
// 47.8), the cloud shadows switched on at T = 4 and the brightening at the
// end. All times are timeline units (T = t / 4); dt is in seconds.

#include "math/vector.h"

struct SkyState {
    float sunAngle = 1.5f;            // radians from the zenith
    Vector3 sunPosition;              // follows sunAngle
    Vector3 terrainSunPosition;       // the sun the landscape is lit by
    float cloudTime = 0.0f;           // clock of the cloud drift
    float lightIntensity = 0.0f;
    float terrainCloudShade = 0.0f;
    Vector4 skyColour1{0.9f, 0.7f, 0.5f, 1.0f};
    float skyBlend = 1.0f;
    bool cloudShadows = false;
    bool shadowPassEveryFrame = false;
};

// The light level for a sun at `sunPosition`: 1.2 * v^0.1 with v its height
// above -100000 over its distance, never below 1.2 * 0.266.
float lightLevelForSun(const Vector3& sunPosition);

// Advances the sky by one frame at timeline time T, dt seconds after the
// previous one (the caller has already added dt to cloudTime). Returns true
// when the sun moved, so that the caller recomputes the shadow mask of the
// landscape shown.
bool updateSky(SkyState& sky, float T, float dt);
