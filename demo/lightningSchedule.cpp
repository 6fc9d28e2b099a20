/*
 * Advances the storm by one frame. Outside the strike window it hides the lights or does nothing.
 * Inside it, a shown strike ends once its interval has passed; otherwise, after a random pause,
 * the bolt is regrown, its top placed over the current area and both light sets sampled. The
 * schedule's fields and the Strike carry state between calls.
 */
#include "demo/lightningSchedule.h"

#include <algorithm>

#include "demo/cueSheet.h"
#include "math/random.h"

namespace {

const Vector3 kFar(kFarAway, kFarAway, kFarAway);

// With bothSets false only the first light of set 0 is sent away; with true, all five of set 1 go
// too.
void hideLights(Strike& f, bool bothSets) {
    f.strikeLightCount = 0;
    f.strikeActive = false;
    f.boltLights[0][0] = kFar;
    if (bothSets) {
        for (int i = 0; i < 5; ++i) f.boltLights[1][i] = kFar;
    }
}

}  // namespace

void LightningSchedule::update(float t, float T, float cloudHeight, const Vector3& pylonBase, Strike& f) {
    // y stops at the drift-end cue, so the area and the aiming freeze there while T still decides
    // the end.
    const float y = std::min(T, cueTime(Cue::lightningDriftEnd));
    if (T > cueTime(Cue::lightningEnd)) {
        hideLights(f, false);
        return;
    }
    if (!(y > cueTime(Cue::lightningStart))) return;

    // The strike area drifts from the hills towards the pylon line, then
    // jumps to a wide second area.
    float o = std::min((y - cueTime(Cue::lightningStart)) * 0.4f, 1.0f);
    Vector3 a(-15000.0f, -14000.0f, 9000.0f);
    const Vector3 b(-12442.0f, 12747.0f, -516.0f);
    float spread = 6000.0f;
    if (T >= cueTime(Cue::secondStrikeArea)) {
        a = Vector3(5905.0f, 4155.0f, 162.0f);
        o = 0.0f;
        spread = 20000.0f;
    }

    // The first frame in the window starts the pause clock, so the first strike also waits out a
    // pause.
    if (!windowEntered) {
        windowEntered = true;
        lastStrikeTime = t;
    }

    if (f.strikeActive) {
        // The strike stays until its interval has passed; the next frame may then begin a new one.
        if (t - lastStrikeTime > strikeInterval) hideLights(f, true);
        return;
    }
    // A fresh threshold of up to half a second is drawn each frame.
    if (!(t - lastStrikeTime > 0.5f * random01())) return;

    f.boltRoot.releaseChildren();
    growBolt(&f.boltRoot, f.boltParameters, cloudHeight, Vector3(0.0f, 0.0f, -1.0f), -1, 1.0f);

    const float r1 = random01();
    const float r2 = random01();
    Vector3& start = f.strikeStart;
    // For example, r1 = r2 = 0.5 puts the start exactly on the interpolated centre.
    start = a + o * (b - a) + spread * Vector3(r2 - 0.5f, r1 - 0.5f, 0.0f);
    start.z = cloudHeight - 1000.0f;

    if (y > cueTime(Cue::aimedStrikesStart) && y < cueTime(Cue::aimedStrikesEnd)) {
        // Shift the whole bolt so that its lower end is the pylon's foot.
        start += pylonBase - boltEnd(&f.boltRoot, start);
        start.z += randomRange(0.0f, 200.0f);
    }

    samplePoints(false, &f.boltRoot, start, 500.0f, f.boltLights[0], 5, cloudHeight - 1000.0f - start.z + 500.0f);
    samplePoints(true, &f.boltRoot, start, 500.0f, f.boltLights[1], 5, 0.0f);

    f.strikeActive = true;
    f.strikeLightCount = 5;
    lastStrikeTime = t;
    // randomRange(2, 1) scaled by 0.15 gives 0.15 to 0.3 seconds.
    strikeInterval = 0.15f * randomRange(2.0f, 1.0f);
}
