// The cue sheet holds the film's times, and the timeline keeps to them.
#include "demo/cueSheet.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(CueSheet, HoldsTheFilmsTimes) {
    struct Case {
        Cue cue;
        float T;
    };
    // Rows need not follow the sheet's order; lightningEnd at 39.7 comes before aimedStrikesStart
    // at 19.3. Each cue is looked up on its own and compared exactly, so every time must be the
    // very float written here.
    const Case cases[] = {
        {Cue::forestHidden, 4.0f},      {Cue::cloudsGather, 4.0f},      {Cue::cloudsGathered, 6.0f},
        {Cue::titleIn, 12.2f},          {Cue::titleOut, 13.5f},         {Cue::townNight, 13.5f},
        {Cue::stormGathers, 14.0f},     {Cue::stormGathered, 16.6f},    {Cue::shadowMapsOff, 15.0f},
        {Cue::lightningStart, 15.5f},   {Cue::lightningEnd, 39.7f},     {Cue::aimedStrikesStart, 19.3f},
        {Cue::aimedStrikesEnd, 20.85f}, {Cue::birdsLeave, 17.6f},       {Cue::pylonShakes, 21.0851f},
        {Cue::span6Snaps, 23.4f},       {Cue::span7Snaps, 26.3f},       {Cue::townLightsFail, 24.0f},
        {Cue::townLightsPause, 25.1f},  {Cue::townLightsResume, 27.9f}, {Cue::secondStrikeArea, 26.8f},
        {Cue::pylonWalks, 31.8f},       {Cue::firstRelocation, 38.2f},  {Cue::sunsetStart, 39.0f},
        {Cue::sunsetEnd, 42.0f},        {Cue::finalScene, 43.7f},       {Cue::birdsSetOut, 44.0f},
        {Cue::sunriseStart, 44.8f},     {Cue::sunriseEnd, 47.8f},       {Cue::pylonMayRest, 48.2f},
        {Cue::creditsIn, 54.5f},        {Cue::finalBrightening, 55.5f}, {Cue::end, 57.7f},
    };
    // The message indexes cueSheet by the enum's integer value, which names the right row only
    // while the sheet is laid out in enum order.
    for (const Case& c : cases) EXPECT_EQ(c.T, cueTime(c.cue)) << cueSheet[static_cast<int>(c.cue)].name;
}

TEST(CueSheet, NamesAreUniqueAndTimesLieInTheFilm) {
    for (int i = 0; i < static_cast<int>(Cue::count); ++i) {
        EXPECT_GE(cueSheet[i].T, 0.0f) << cueSheet[i].name;
        EXPECT_LE(cueSheet[i].T, cueTime(Cue::end)) << cueSheet[i].name;
        for (int j = 0; j < i; ++j) EXPECT_STRNE(cueSheet[i].name, cueSheet[j].name);
    }
}

TEST(CueSheet, SegmentsAddUpToTheEndAndTheFilmLasts230Point8Seconds) {
    // Running sums land on cues: 23.9 + 1.9 + 1.0 = 26.8 (secondStrikeArea), plus 3.9 + 1.1 = 31.8
    // (pylonWalks), and all ten make 57.7.
    const float expected[segmentCount] = {23.9f, 1.9f, 1.0f, 3.9f, 1.1f, 0.8f, 0.9f, 1.2f, 9.0f, 14.0f};
    float sum = 0.0f;
    for (int i = 0; i < segmentCount; ++i) {
        EXPECT_EQ(expected[i], segmentDurations[i]) << i;
        sum += segmentDurations[i];
    }
    EXPECT_NEAR(cueTime(Cue::end), sum, 1e-4f);
    // 230.8 is four times the end cue's 57.7, the factor the storm tests use between seconds and
    // cue times.
    EXPECT_EQ(230.8, filmLengthSeconds());
}

TEST(CueSheet, CuesFollowTheFilmAndRampsRunOverTheCuesTheySpan) {
    // Equal neighbours pass, as forestHidden and cloudsGather both sit at 4.0.
    for (int i = 1; i < static_cast<int>(Cue::count); ++i)
        EXPECT_LE(cueSheet[i - 1].T, cueSheet[i].T) << cueSheet[i].name;
    // The rates the film's ramps have always run at.
    EXPECT_EQ(0.3846154f, rampRate(Cue::stormGathers, Cue::stormGathered));
    // Each rate is one over its span in cue time: the storm runs from 14.0 to 16.6, giving 1/2.6 =
    // 0.3846154; the sunset runs 39.0 to 42.0, giving 1/3; the clouds run 4.0 to 6.0, giving 0.5.
    EXPECT_EQ(0.3333333f, rampRate(Cue::sunsetStart, Cue::sunsetEnd));
    EXPECT_EQ(0.5f, rampRate(Cue::cloudsGather, Cue::cloudsGathered));
}
