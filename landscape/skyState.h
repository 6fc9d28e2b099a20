#pragma once
// The sky and light of one moment of the film: where the sun stands, how
// bright the day is, the colours and clouds of the sky. The film's timeline
// moves it (demo/skySchedule.h); the landscape passes draw with it.

#include "math/vector.h"

struct SkyState {
    float sunAngle = 1.5f;                       // radians from the zenith
    Vector3 sunPosition;                         // follows sunAngle
    Vector3 terrainSunPosition;                  // the sun the landscape is lit by ("SP")
    float cloudTime = 0.0f;                      // clock of the cloud drift
    float lightIntensity = 0.0f;                 // overall light level
    float terrainCloudShade = 0.0f;              // "cs"
    Vector4 skyColour1{0.9f, 0.7f, 0.5f, 1.0f};  // "c1"
    Vector4 skyColour2{0.5f, 0.7f, 1.0f, 1.0f};  // "c2"
    float skyBlend = 1.0f;                       // "Is"
    float cloudHeight = 0.0f;                    // height of the cloud layer (6000 once loaded)
    bool cloudShadows = false;                   // draw the cloud slices
    bool shadowPassEveryFrame = false;           // render the sun's shadow maps every frame
};

// The light level for a sun at `sunPosition`: 1.2 * v^0.1 with v its height
// above -100000 over its distance, never below 1.2 * 0.266.
float lightLevelForSun(const Vector3& sunPosition);
