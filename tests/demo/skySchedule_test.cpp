/*
 * Tests the sky schedule: lightLevelForSun turns a sun position into a light level, and
 * updateSky(sky, T, dt) moves a SkyState through storm, cloud shadows, sunset and sunrise by story
 * time T. Each case starts from startOfFilm, then reads the fields updateSky writes. Some fields
 * are set by one call and kept by later ones, so a result can depend on earlier calls, not only on
 * T.
 */
#include "demo/skySchedule.h"

#include <gtest/gtest.h>

#include <cmath>

#include "landscape/terrain.h"

namespace {

// The tests expect the default sunAngle to be 1.5, the evening sun of the light-level test.
SkyState startOfFilm() {
    SkyState sky;
    sky.sunPosition = sunPositionForAngle(sky.sunAngle);
    return sky;
}

void expectColour(const Vector4& c, float r, float g, float b, float a, const char* what) {
    EXPECT_NEAR(c.x, r, 1e-5f) << what;
    EXPECT_NEAR(c.y, g, 1e-5f) << what;
    EXPECT_NEAR(c.z, b, 1e-5f) << what;
    EXPECT_NEAR(c.w, a, 1e-5f) << what;
}

}  // namespace

// Light is 1.2 * v^0.1 with v = cos(angle) + 100000/1415097, so angle 0 gives 1.2 * 1.0707^0.1. At
// 2.5, cos is about -0.80 and v is negative, and the 0.266 floor holds.
TEST(SkyTimeline, LightLevelFollowsTheSunsHeight) {
    // Evening sun of the film's start: v = (1415097 cos 1.5 + 100000) / 1415097.
    const float v = std::cos(1.5f) + 100000.0f / 1415097.0f;
    EXPECT_NEAR(lightLevelForSun(sunPositionForAngle(1.5f)), 1.2f * std::pow(v, 0.1f), 1e-5f);
    EXPECT_NEAR(lightLevelForSun(sunPositionForAngle(0.0f)), 1.2f * std::pow(1.0f + 100000.0f / 1415097.0f, 0.1f),
                1e-5f);
    // Far below the horizon the floor holds.
    EXPECT_FLOAT_EQ(lightLevelForSun(sunPositionForAngle(2.5f)), 1.2f * 0.266f);
}

// The storm case at 15.3 is halfway: shade 0.625 and light down by 1/12. From 16.6 to just before
// 39 the sky is grey, with shade 0.75 and light at 5/6 of L.
TEST(SkyTimeline, StormGathersAndHoldsGreyUntilSunset) {
    const float L = lightLevelForSun(sunPositionForAngle(1.5f));
    struct Case {
        float T;
        float shade;
        float blend;
        float light;
    };
    const Case cases[] = {
        {10.0f, 0.0f, 1.0f, L},                                        // before the storm: untouched
        {15.3f, 0.5f + 0.25f * 0.5f, 0.5f, L * (1.0f - 0.5f / 6.0f)},  // halfway
        {16.6f, 0.75f, 0.0f, L * 5.0f / 6.0f},                         // grey from here ...
        {25.0f, 0.75f, 0.0f, L * 5.0f / 6.0f},
        {38.99f, 0.75f, 0.0f, L * 5.0f / 6.0f},  // ... to the sunset
    };
    for (const Case& c : cases) {
        // A fresh state with dt 0 each time, so only T decides.
        SkyState sky = startOfFilm();
        updateSky(sky, c.T, 0.0f);
        EXPECT_NEAR(sky.terrainCloudShade, c.shade, 1e-5f) << c.T;
        EXPECT_NEAR(sky.skyBlend, c.blend, 1e-5f) << c.T;
        EXPECT_NEAR(sky.lightIntensity, c.light, 1e-5f) << c.T;
        if (c.T >= 16.6f) expectColour(sky.skyColour1, 0.3f, 0.3f, 0.3f, 1.5f, "grey sky");
        EXPECT_EQ(sky.terrainSunPosition, sky.sunPosition);
    }
}

TEST(SkyTimeline, CloudShadowsSwitchOnAtFour) {
    SkyState sky = startOfFilm();
    updateSky(sky, 3.9f, 0.0f);
    EXPECT_FALSE(sky.cloudShadows);
    // The shade 0.25 is set by the call that switches shadows on and is kept at T 7. A fresh state
    // at T 10 reads 0 in the storm test.
    updateSky(sky, 5.0f, 0.0f);
    EXPECT_TRUE(sky.cloudShadows);
    EXPECT_TRUE(sky.shadowPassEveryFrame);
    EXPECT_FLOAT_EQ(sky.terrainCloudShade, 0.25f);
    updateSky(sky, 7.0f, 0.0f);  // stays on, shade kept
    EXPECT_TRUE(sky.cloudShadows);
    EXPECT_FLOAT_EQ(sky.terrainCloudShade, 0.25f);
}

TEST(SkyTimeline, SunsetWarmsTheSkyAndLowersTheSun) {
    SkyState sky = startOfFilm();
    const Vector3 before = sky.sunPosition;
    // At T 40.5 with dt 0.5 the angle rises 0.01, shade halves to 0.375, and the old sun's light
    // is scaled by 0.9167.
    EXPECT_TRUE(updateSky(sky, 40.5f, 0.5f));
    EXPECT_FLOAT_EQ(sky.sunAngle, 1.5f + 0.01f);
    EXPECT_FLOAT_EQ(sky.cloudTime, 5.0f);
    EXPECT_FLOAT_EQ(sky.skyBlend, 0.5f);
    EXPECT_NEAR(sky.terrainCloudShade, 0.375f, 1e-5f);
    expectColour(sky.skyColour1, 0.6f, 0.5f, 0.4f, 1.25f, "halfway to warm");
    // The light level is taken from the sun before it moved, then dimmed.
    EXPECT_NEAR(sky.lightIntensity, lightLevelForSun(before) * (0.83333f + 0.1666667f * 0.5f), 1e-5f);
    EXPECT_EQ(sky.terrainSunPosition, Vector3());  // the landscape's sun is not refreshed

    // After the sunset nothing changes until the sunrise.
    SkyState after = sky;
    // Between sunset and sunrise updateSky returns false and moves nothing.
    EXPECT_FALSE(updateSky(after, 43.0f, 0.5f));
    EXPECT_EQ(after.sunAngle, sky.sunAngle);
    EXPECT_EQ(after.skyBlend, sky.skyBlend);
}

TEST(SkyTimeline, SunriseAndTheBrighteningEnd) {
    SkyState sky = startOfFilm();
    sky.sunAngle = 1.74f;
    // At sunrise the angle falls 0.005 per call and the landscape's sun follows again.
    EXPECT_TRUE(updateSky(sky, 46.3f, 0.2f));
    EXPECT_FLOAT_EQ(sky.sunAngle, 1.74f - 0.005f);
    EXPECT_NEAR(sky.terrainCloudShade, 1.5f * 0.1515151f, 1e-5f);
    EXPECT_EQ(sky.terrainSunPosition, sky.sunPosition);

    SkyState end = startOfFilm();
    updateSky(end, 56.5f, 0.0f);
    EXPECT_NEAR(end.lightIntensity, lightLevelForSun(end.sunPosition) + 2.0f, 1e-5f);
}
