/*
 * Steps the sky's light, colours and cloud shade through the film's timeline, one frame per call
 * to updateSky. Each frame starts from the light level of the sun before this frame's move, and at
 * most one timed branch then adjusts it. terrainSunPosition copies the sun on every frame except
 * during the sunset.
 */
#include "landscape/skyTimeline.h"

#include <cmath>

#include "landscape/terrain.h"

namespace {

const Vector4 stormColour{0.3f, 0.3f, 0.3f, 1.5f};
const Vector4 eveningColour{0.9f, 0.7f, 0.5f, 1.0f};

Vector4 blend(const Vector4& a, float wa, const Vector4& b, float wb) {
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

}  // namespace

float lightLevelForSun(const Vector3& sunPosition) {
    const float v = (sunPosition.z + 100000.0f) / sunPosition.length();
    float level = 0.266f;
    if (v > 0.0f) {
        const float p = std::pow(v, 0.1f);
        if (p > 0.266f) level = p;
    }
    return 1.2f * level;
}

bool updateSky(SkyState& sky, float T, float dt) {
    sky.lightIntensity = lightLevelForSun(sky.sunPosition);
    bool sunMoved = false;
    bool sunset = false;

    if (T > 44.8f && T < 47.8f) {
        // Sunrise over the second landscape: the clouds race, the shade grows.
        sky.terrainCloudShade = (T - 44.8f) * 0.1515151f;
        sky.cloudTime += 10.0f * dt;
        sky.sunAngle -= 0.025f * dt;
        sky.sunPosition = sunPositionForAngle(sky.sunAngle);
        sunMoved = true;
    } else if (T > 39.0f && T < 42.0f) {
        // Sunset: the storm clears and the sky turns warm again.
        sunset = true;
        const float o = (T - 39.0f) * 0.3333333f;
        sky.terrainCloudShade = 0.75f * (1.0f - o);
        sky.cloudTime += 10.0f * dt;
        sky.sunAngle += 0.02f * dt;
        sky.sunPosition = sunPositionForAngle(sky.sunAngle);
        sunMoved = true;
        // At o = 0 the factor 0.833 matches the held storm's 1 - 0.1667, and the shade 0.75
        // matches its 0.5 + 0.25, so the sunset continues from the storm.
        sky.lightIntensity *= 0.83333f + 0.1666667f * o;
        sky.skyColour1 = blend(stormColour, 1.0f - o, eveningColour, o);
        sky.skyBlend = o;
    } else if (T <= 39.0f) {
        // The clamp makes o reach 1 at 16.6, since (16.6 - 14) * 0.3846 ≈ 1, and holds it there
        // until T = 39.
        const float x = T < 16.6f ? T : 16.6f;
        if (x > 14.0f) {
            // The storm gathers, then holds until the sunset.
            const float o = (x - 14.0f) * 0.3846154f;
            sky.terrainCloudShade = 0.5f + 0.25f * o;
            sky.lightIntensity *= 1.0f - 0.1666667f * o;
            sky.skyColour1 = blend(stormColour, o, eveningColour, 1.0f - o);
            sky.skyBlend = 1.0f - o;
        } else if (T > 4.0f && T < 6.0f) {
            sky.cloudShadows = true;
            sky.shadowPassEveryFrame = true;
            // The shade rises from 0 to 0.5 and keeps its last value until the storm branch starts
            // from 0.5 at T = 14.
            sky.terrainCloudShade = 0.25f * (T - 4.0f);
        }
    }
    // The landscape keeps the sun it had while the sun sets.
    if (!sunset) sky.terrainSunPosition = sky.sunPosition;

    if (T > 55.5f) sky.lightIntensity += 2.0f * (T - 55.5f);
    return sunMoved;
}
