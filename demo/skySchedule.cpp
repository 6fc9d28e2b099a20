#include "demo/skySchedule.h"

#include "demo/cueSheet.h"
#include "landscape/terrain.h"

namespace {

const Vector4 stormColour{0.3f, 0.3f, 0.3f, 1.5f};
const Vector4 eveningColour{0.9f, 0.7f, 0.5f, 1.0f};
// The cloud shade the gathering clouds reach; the storm darkens it further.
constexpr float kGatheredCloudShade = 0.5f;
// How fast the cloud shade grows during the sunrise, per timeline unit (to
// about 0.45 at its end).
constexpr float kSunriseShadeRate = 0.1515151f;

Vector4 blend(const Vector4& a, float wa, const Vector4& b, float wb) {
    return {wa * a.x + wb * b.x, wa * a.y + wb * b.y, wa * a.z + wb * b.z, wa * a.w + wb * b.w};
}

}  // namespace

bool updateSky(SkyState& sky, float T, float dt) {
    sky.lightIntensity = lightLevelForSun(sky.sunPosition);
    bool sunMoved = false;
    bool sunset = false;

    if (T > cueTime(Cue::sunriseStart) && T < cueTime(Cue::sunriseEnd)) {
        // Sunrise over the second landscape: the clouds race, the shade grows.
        sky.terrainCloudShade = (T - cueTime(Cue::sunriseStart)) * kSunriseShadeRate;
        sky.cloudTime += 10.0f * dt;
        sky.sunAngle -= 0.025f * dt;
        sky.sunPosition = sunPositionForAngle(sky.sunAngle);
        sunMoved = true;
    } else if (T > cueTime(Cue::sunsetStart) && T < cueTime(Cue::sunsetEnd)) {
        // Sunset: the storm clears and the sky turns warm again.
        sunset = true;
        const float o = (T - cueTime(Cue::sunsetStart)) * rampRate(Cue::sunsetStart, Cue::sunsetEnd);
        sky.terrainCloudShade = 0.75f * (1.0f - o);
        sky.cloudTime += 10.0f * dt;
        sky.sunAngle += 0.02f * dt;
        sky.sunPosition = sunPositionForAngle(sky.sunAngle);
        sunMoved = true;
        sky.lightIntensity *= 0.83333f + 0.1666667f * o;
        sky.skyColour1 = blend(stormColour, 1.0f - o, eveningColour, o);
        sky.skyBlend = o;
    } else if (T <= cueTime(Cue::sunsetStart)) {
        const float x = T < cueTime(Cue::stormGathered) ? T : cueTime(Cue::stormGathered);
        if (x > cueTime(Cue::stormGathers)) {
            // The storm gathers, then holds until the sunset.
            const float o = (x - cueTime(Cue::stormGathers)) * rampRate(Cue::stormGathers, Cue::stormGathered);
            sky.terrainCloudShade = kGatheredCloudShade + 0.25f * o;
            sky.lightIntensity *= 1.0f - 0.1666667f * o;
            sky.skyColour1 = blend(stormColour, o, eveningColour, 1.0f - o);
            sky.skyBlend = 1.0f - o;
        } else if (T > cueTime(Cue::cloudsGather) && T < cueTime(Cue::cloudsGathered)) {
            sky.cloudShadows = true;
            sky.shadowPassEveryFrame = true;
            sky.terrainCloudShade = kGatheredCloudShade * rampRate(Cue::cloudsGather, Cue::cloudsGathered) *
                                    (T - cueTime(Cue::cloudsGather));
        }
    }
    // The landscape keeps the sun it had while the sun sets.
    if (!sunset) sky.terrainSunPosition = sky.sunPosition;

    if (T > cueTime(Cue::finalBrightening)) sky.lightIntensity += 2.0f * (T - cueTime(Cue::finalBrightening));
    return sunMoved;
}
