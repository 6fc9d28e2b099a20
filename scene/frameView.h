#pragma once
// What every drawing pass of a frame sees: the camera, the sun and the light,
// the time and the strike's light points. The conductor builds one view per
// frame, after the timeline has run, and hands the same view to every pass.

#include "math/frustum.h"
#include "math/matrix.h"
#include "math/vector.h"

struct FrameView {
    Matrix4 worldMatrix;       // world transform of the scene (identity)
    Matrix4 viewMatrix;        // the camera's look-at matrix
    Matrix4 projectionMatrix;  // 60-degree perspective of the letterbox band
    Vector3 cameraPosition;    // eye point of viewMatrix
    Frustum frustum;           // of projectionMatrix * viewMatrix, for culling
    // Pixels that a length of one unit, face on and one unit from the eye,
    // covers in the picture (half its height times the projection's y
    // scale); 0 keeps every detail of the landscape.
    float detailScale = 0.0f;
    float time = 0.0f;  // t: seconds since the first running frame
    float T = 0.0f;     // timeline units, t / 4

    Vector3 sunPosition;          // far point the sunlight comes from
    float lightIntensity = 1.0f;  // overall light level

    // Light points along the current bolt: set 0 from its top, set 1 from its
    // lower end (five each); strikeLightCount of set 1 light the ground.
    const Vector3* boltLightsTop = nullptr;
    const Vector3* boltLightsBottom = nullptr;
    int strikeLightCount = 0;
};
