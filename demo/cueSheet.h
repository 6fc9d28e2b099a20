#pragma once
// The film's cue sheet: every time of the film in one table. The timeline,
// the scenes, the recorder and the tests compare against these names; no
// other place writes a cue time.
//
// Times are timeline units T (T = t / 4, t in seconds since the first
// running frame). The timeline runs through ten segments, one camera path
// each; the film ends when the last segment is over.

#include <cstddef>

enum class Cue {
    // Opening flight over the forest and the first landscape.
    forestHidden,    // the forest is no longer drawn
    cloudsGather,    // cloud shadows and per-frame shadow maps on; the cloud shade ramps up
    cloudsGathered,  // the clouds have gathered
    // Title and night.
    titleIn,    // the title fades in (over 0.2 units)
    titleOut,   // the title fades out (over 0.2 units)
    townNight,  // the town switches to night lighting
    // The storm.
    stormGathers,       // the storm gathers: the sky greys, the light level drops
    shadowMapsOff,      // the sun's shadow maps are switched off
    lightningStart,     // strikes begin
    stormGathered,      // the storm has gathered; the sky stays grey until the sunset
    birdsLeave,         // the birds leave the cables
    aimedStrikesStart,  // strikes hit the falling pylon
    aimedStrikesEnd,    // the strikes on the pylon end
    pylonShakes,        // the struck pylon starts to shake
    span6Snaps,         // the cables of span 6 snap
    townLightsFail,     // the town's lights start to go out
    shakeJump,          // the shaking pylon's swing jumps ahead
    lightningDriftEnd,  // the strike area stops drifting towards the pylon line
    townLightsPause,    // the town's lights pause in going out
    span7Snaps,         // the cables of span 7 snap
    secondStrikeArea,   // strikes move to the second, wider area
    townLightsResume,   // the town's lights go on going out
    pylonWalks,         // the pylon tears loose and walks
    walkTurnStart,      // it turns while walking
    walkTurnEnd,        // it walks straight on
    firstRelocation,    // it is moved to its second place
    sunsetStart,        // the storm clears, the sun sinks
    lightningEnd,       // the last strike
    sunsetEnd,          // the sunset is over
    // The final scene by the sea.
    finalScene,        // second landscape, sea, only the walking pylon; it is moved again
    birdsSetOut,       // the birds set out anew
    sunriseStart,      // sunrise: clouds race, the sun rises
    sunriseEnd,        // the sunrise is over
    pylonMayRest,      // the walking pylon may come to rest
    creditsIn,         // the credits fade in (over 1/7 unit)
    finalBrightening,  // shadow maps off, the light level rises steeply
    end,               // the last segment is over
    count
};

struct CueEntry {
    Cue cue;
    const char* name;
    float T;
};

// In the order of the film (by time); entry i is Cue i.
inline constexpr CueEntry cueSheet[] = {
    {Cue::forestHidden, "forestHidden", 4.0f},
    {Cue::cloudsGather, "cloudsGather", 4.0f},
    {Cue::cloudsGathered, "cloudsGathered", 6.0f},
    {Cue::titleIn, "titleIn", 12.2f},
    {Cue::titleOut, "titleOut", 13.5f},
    {Cue::townNight, "townNight", 13.5f},
    {Cue::stormGathers, "stormGathers", 14.0f},
    {Cue::shadowMapsOff, "shadowMapsOff", 15.0f},
    {Cue::lightningStart, "lightningStart", 15.5f},
    {Cue::stormGathered, "stormGathered", 16.6f},
    {Cue::birdsLeave, "birdsLeave", 17.6f},
    {Cue::aimedStrikesStart, "aimedStrikesStart", 19.3f},
    {Cue::aimedStrikesEnd, "aimedStrikesEnd", 20.85f},
    {Cue::pylonShakes, "pylonShakes", 21.0851f},
    {Cue::span6Snaps, "span6Snaps", 23.4f},
    {Cue::townLightsFail, "townLightsFail", 24.0f},
    {Cue::shakeJump, "shakeJump", 24.2f},
    {Cue::lightningDriftEnd, "lightningDriftEnd", 25.0f},
    {Cue::townLightsPause, "townLightsPause", 25.1f},
    {Cue::span7Snaps, "span7Snaps", 26.3f},
    {Cue::secondStrikeArea, "secondStrikeArea", 26.8f},
    {Cue::townLightsResume, "townLightsResume", 27.9f},
    {Cue::pylonWalks, "pylonWalks", 31.8f},
    {Cue::walkTurnStart, "walkTurnStart", 32.0f},
    {Cue::walkTurnEnd, "walkTurnEnd", 35.7f},
    {Cue::firstRelocation, "firstRelocation", 38.2f},
    {Cue::sunsetStart, "sunsetStart", 39.0f},
    {Cue::lightningEnd, "lightningEnd", 39.7f},
    {Cue::sunsetEnd, "sunsetEnd", 42.0f},
    {Cue::finalScene, "finalScene", 43.7f},
    {Cue::birdsSetOut, "birdsSetOut", 44.0f},
    {Cue::sunriseStart, "sunriseStart", 44.8f},
    {Cue::sunriseEnd, "sunriseEnd", 47.8f},
    {Cue::pylonMayRest, "pylonMayRest", 48.2f},
    {Cue::creditsIn, "creditsIn", 54.5f},
    {Cue::finalBrightening, "finalBrightening", 55.5f},
    {Cue::end, "end", 57.7f},
};
static_assert(sizeof cueSheet / sizeof cueSheet[0] == static_cast<std::size_t>(Cue::count), "one entry per cue");

constexpr bool cueSheetInEnumOrder() {
    for (std::size_t i = 0; i < static_cast<std::size_t>(Cue::count); ++i) {
        if (static_cast<std::size_t>(cueSheet[i].cue) != i) return false;
    }
    return true;
}
static_assert(cueSheetInEnumOrder(), "entry i is cue i");

constexpr bool cueSheetInFilmOrder() {
    for (std::size_t i = 1; i < static_cast<std::size_t>(Cue::count); ++i) {
        if (cueSheet[i].T < cueSheet[i - 1].T) return false;
    }
    return true;
}
static_assert(cueSheetInFilmOrder(), "the cues follow the film");

// The time of a cue, in timeline units.
constexpr float cueTime(Cue cue) { return cueSheet[static_cast<std::size_t>(cue)].T; }

namespace cueDetail {
constexpr double roundHalfUp(double x) { return static_cast<double>(static_cast<long long>(x + 0.5)); }
}  // namespace cueDetail

// The rate at which a ramp that runs from cue `from` to cue `to` (later)
// climbs from 0 to 1, per timeline unit: 1 / (to - from), with the span taken
// to the cue sheet's four decimals and the rate to seven significant digits,
// as the film's ramps have always run (the storm's 2.6 units: 0.3846154).
constexpr float rampRate(Cue from, Cue to) {
    const double span =
        cueDetail::roundHalfUp((static_cast<double>(cueTime(to)) - static_cast<double>(cueTime(from))) * 1e4) / 1e4;
    const double rate = 1.0 / span;
    double scale = 1.0;
    while (rate * scale < 1e6) scale *= 10.0;
    while (rate * scale >= 1e7) scale /= 10.0;
    return static_cast<float>(cueDetail::roundHalfUp(rate * scale) / scale);
}

// The ten segments of the timeline, in timeline units; segment i flies camera
// path i. They add up to the end cue.
inline constexpr int segmentCount = 10;
inline constexpr float segmentDurations[segmentCount] = {23.9f, 1.9f, 1.0f, 3.9f, 1.1f, 0.8f, 0.9f, 1.2f, 9.0f, 14.0f};

// Seconds per timeline unit.
inline constexpr float secondsPerUnit = 4.0f;

// The film's length in seconds, 230.8: the end cue in seconds, to the
// millisecond (the float cue itself lies a hair above).
constexpr double filmLengthSeconds() {
    return static_cast<double>(static_cast<long long>(
               static_cast<double>(secondsPerUnit) * static_cast<double>(cueTime(Cue::end)) * 1000.0 + 0.5)) /
           1000.0;
}
