/*
 * Drives the falling pylon's skeleton once per frame from the story time T. animate picks a mode
 * (shake, walk or the final bow) and performs each of the two relocations of fallingPylonBase
 * once. It then calls shake or walk, which rebuild the root and the four leg bones with the root's
 * height pinned to the ground, and copies their world matrices into the line's animated palette.
 * The walk state kept in the object carries over between frames, so calls must come with
 * increasing times.
 */
#include "demo/walkingPylon.h"

#include <algorithm>
#include <cmath>

#include "demo/cueSheet.h"
#include "math/constants.h"

namespace {

constexpr float kShakeStart = cueTime(Cue::pylonShakes);
constexpr float kWalkStart = cueTime(Cue::pylonWalks);
constexpr float kFirstRelocation = cueTime(Cue::firstRelocation);
constexpr float kSecondRelocation = cueTime(Cue::finalScene);
constexpr float kRestAllowed = cueTime(Cue::pylonMayRest);
constexpr float kHipHeight = 120.0f;
constexpr float kKneeHeight = 70.0f;

const Vector3 kFirstTarget(13055.0f, 4881.0f, 0.0f);
const Vector3 kSecondTarget(3388.0f, 5005.0f, 0.0f);
const Vector3 kSeaDirection(0.6923f, 0.7092f, 0.0f);
constexpr float kSeaPullBack = 1600.0f;

const Vector3 kAxisX(1.0f, 0.0f, 0.0f);
const Vector3 kAxisY(0.0f, 1.0f, 0.0f);
const Vector3 kAxisZ(0.0f, 0.0f, 1.0f);

Matrix4 Tz(float h) { return Matrix4::translation(Vector3(0.0f, 0.0f, h)); }
Matrix4 Rx(float a) { return Matrix4::rotation(a, kAxisX); }
Matrix4 Ry(float a) { return Matrix4::rotation(a, kAxisY); }
Matrix4 Rz(float a) { return Matrix4::rotation(a, kAxisZ); }

// A bend about a horizontal axis through the joint at `height`.
Matrix4 jointX(float height, float angle) { return Tz(height) * Rx(angle) * Tz(-height); }

Vector3 translationOf(const Matrix4& m) { return Vector3(m[12], m[13], m[14]); }

}  // namespace

void WalkingPylon::relocate(Matrix4& base, const Vector3& d, const Vector3& u) {
    // a is the base's x axis and b its walking direction (-y), both flattened onto the ground;
    // acos of u·b is the unsigned angle from the walking direction to u.
    const Vector3 a(base[0], base[1], 0.0f);
    const Vector3 b(-base[4], -base[5], 0.0f);
    // Rounding can carry the cosine a hair past 1; acos would then give NaN.
    float angle = std::acos(std::clamp(dot(u, b), -1.0f, 1.0f));
    // The side of u relative to the x axis picks the way round: u = a gives π/2, u = -a gives 2π -
    // π/2 = 3π/2.
    if (dot(u, a) < 0.0f) angle = kTwoPi - angle;
    // Rz on the right turns the base about its own origin; the translation on the left then shifts
    // it by d.
    base = Matrix4::translation(d) * base * Rz(angle);
}

void WalkingPylon::animate(float t, float T, PylonLine& line, const PylonFrame& frame) {
    enum class Mode { None, Shake, Walk };
    float a = 0.0f, b = 0.0f, c = 0.0f;
    Mode mode = Mode::None;

    // After the shake cue all three angles follow one sine of about 0.64 cycles per second; past
    // the jump cue its phase leaps by a fixed amount.
    if (T > kShakeStart) {
        float x = (T - kShakeStart) * 4.015f;
        if (T > cueTime(Cue::shakeJump)) x += 4.14534262f;
        a = b = c = std::sin(x);
        mode = Mode::Shake;
    }

    // The walk clock starts at the walk cue; a relocation restarts it at the current T.
    float s = kWalkStart;
    const Vector3 pylon = translationOf(line.pylonMatrices[line.fallingPylon]);
    auto standingPoint = [&]() {
        const Matrix4& root = boneRoot.local;
        return Vector3(pylon.x + root[12], pylon.y + root[13], 0.0f);
    };
    auto afterRelocation = [&]() {
        walkPhase = 0.0f;
        s = T;
    };

    // Runs once: the standing point (pylon position plus the root's offset) is moved onto the
    // target and the pylon turned to face away from the sun in the ground plane.
    if (!firstRelocationDone && T > kFirstRelocation) {
        const Vector3 p = standingPoint();
        Vector3 away = -(frame.sunPosition - p);
        away.z = 0.0f;
        relocate(fallingPylonBase, kFirstTarget - p, away.normalized());
        firstRelocationDone = true;
        afterRelocation();
    }
    if (!secondRelocationDone && T > kSecondRelocation) {
        const Vector3 p = standingPoint();
        // The second target is pulled back 1600 units against the sea direction, and the pylon
        // faces the sea.
        relocate(fallingPylonBase, kSecondTarget - p - kSeaPullBack * kSeaDirection, kSeaDirection.normalized());
        secondRelocationDone = true;
        afterRelocation();
    }

    // walking and mayRest only switch on. In a relocation frame T equals s, so an ongoing walk
    // goes on from phase 0.15, a step of 0.15 from the reset phase 0.
    if (T > s) walking = true;
    if (T > kRestAllowed) mayRest = true;

    if (!resting) {
        if (walking) {
            mode = Mode::Walk;
            const float p = (T - s) * 4.0f + 0.15f;
            walkStep = p - walkPhase;
            walkPhase = p;
        }
        if (mayRest) {
            if (restPhase < 0.0f) {
                // The rest point is the next multiple of 4 strictly above the phase: 9.3 gives 12,
                // and 8 gives 12 too.
                restPhase = 4.0f * (1.0f + std::floor(walkPhase / 4.0f));
                restGap = std::fabs(restPhase - walkPhase);
            } else {
                const float g = std::fabs(restPhase - walkPhase);
                // The gap shrinks while the phase nears restPhase; in the first frame it grows,
                // the phase has passed it and the walk stops.
                if (g <= restGap) {
                    restGap = g;
                } else {
                    resting = true;
                    restTime = t;
                    restGap = g;
                }
            }
        }
    }

    // Once resting, the walk is never updated again; the bow runs on t and replaces b and c, while
    // a keeps the shake value or 0.
    if (resting) {
        // The last bow: half a swing forward, then it dies down.
        mode = Mode::Shake;
        const float y = 1.1f * (t - restTime);
        c = -0.3f * std::sin(y);
        b = -0.5f * std::sin(y);
        // After half a period (y > π, about 2.9 s) the swing is cut to a fifth.
        if (y > kPi) {
            c *= 0.2f;
            b *= 0.2f;
        }
    }

    // A later mode wins: walking overrides the shake and the bow overrides walking; with no mode
    // the palette is left untouched.
    if (mode == Mode::Shake) shake(a, b, c, line, frame);
    if (mode == Mode::Walk) walk(T, line, frame);
    if (mode != Mode::None) {
        line.bonePaletteAnimated[0] = boneRoot.worldMatrix();
        for (int i = 0; i < 4; ++i) line.bonePaletteAnimated[1 + i] = bones[i]->worldMatrix();
        for (int i = 5; i < 8; ++i) line.bonePaletteAnimated[i] = identityMatrix4;
    }
}

void WalkingPylon::shake(float a, float b, float c, const PylonLine& line, const PylonFrame& frame) {
    const Matrix4& base = fallingPylonBase;
    Matrix4& root = boneRoot.local;
    root = base * Tz(kHipHeight) * Ry(0.45f * std::sin(b)) * Rx(0.2f * std::sin(a + kPi)) * Rz(0.7f * std::sin(c)) *
           Tz(-kHipHeight);

    // Keep the feet on the ground: the root offset follows the ground height
    // under the pylon, and the legs undo the root's shaking.
    const Vector3 pylon = translationOf(line.pylonMatrices[line.fallingPylon]);
    const float ground = frame.groundHeight(pylon.x + root[12], pylon.y + root[13]) - pylon.z;
    // lift is the vertical move from the shaken root height to the ground under it, measured in
    // the pylon's frame.
    const Matrix4 lift = Tz(ground - root[14]);
    root[14] = ground;

    // Starting with the inverse of the root, the upper legs composed under it see only lift *
    // base, so the root's swaying leaves the feet in place.
    const Matrix4 legsBase = inverse(root) * lift * base;
    bones[0]->local = legsBase * jointX(kKneeHeight, -0.2f * std::sin(c + kPi));
    bones[1]->local = legsBase * jointX(kKneeHeight, -0.2f * std::sin(c));
    // The lower legs bend between 0 and 0.2 rad, never backwards.
    bones[2]->local = jointX(kKneeHeight, 0.1f * (std::sin(c + kPi) + 1.0f));
    bones[3]->local = jointX(kKneeHeight, 0.1f * (std::sin(c) + 1.0f));
}

void WalkingPylon::walk(float T, const PylonLine& line, const PylonFrame& frame) {
    // u is walkPhase modulo 8, keeping a negative phase's sign, so w runs through 2π once every 8
    // units.
    const float u = walkPhase - 8.0f * std::trunc(walkPhase / 8.0f);
    const float w = u * kPi / 4.0f;

    // The legs swing in opposite phase about the hips; the knees follow.
    bones[0]->local = jointX(kHipHeight, 0.4f * std::sin(w));
    bones[1]->local = jointX(kHipHeight, 0.4f * std::sin(w + kPi));
    bones[2]->local = jointX(kKneeHeight, 0.1f * (std::sin(w + kPi / 4.0f) + 1.0f));
    bones[3]->local = jointX(kKneeHeight, 0.1f * (std::sin(w + 3.0f * kPi / 4.0f) + 1.0f));

    // 20 units forward per unit of phase along the base's -y axis, turning to
    // the left for a while after the walk begins.
    Matrix4& base = fallingPylonBase;
    Vector3 forward(-base[4], -base[5], 0.0f);
    forward.normalize();
    // Between the turn cues, π/100 rad per unit of phase; multiplied on the left, the turn also
    // swings the base's position about the z axis of its outer frame.
    const Matrix4 step = Matrix4::translation(20.0f * walkStep * forward);
    const Matrix4 turn = (T > cueTime(Cue::walkTurnStart) && T < cueTime(Cue::walkTurnEnd))
                             ? Rz(walkStep * 0.03141592653f)
                             : identityMatrix4;
    base = turn * step * base;

    Matrix4& root = boneRoot.local;
    root = base * Tz(kHipHeight) * Ry(0.1f * std::sin(w)) * Rx(0.05f * std::sin(2.0f * w + kPi)) *
           Rz(0.4f * std::sin(w + kPi)) * Tz(-kHipHeight);

    const Vector3 pylon = translationOf(line.pylonMatrices[line.fallingPylon]);
    // A bob of ±1 unit over the ground height, repeating every 4 units of phase, twice per leg
    // cycle.
    root[14] = frame.groundHeight(pylon.x + root[12], pylon.y + root[13]) + std::sin(u * kPi / 2.0f) - pylon.z;
}

RopeAnchor cableAnchor(const PylonLine& line, int span, int cable) {
    const auto rootOf = [&line](int pylon) -> const Matrix4& {
        // Only the falling pylon takes the animated palette; span + 1 must be a valid pylon index.
        return (pylon == line.fallingPylon ? line.bonePaletteAnimated : line.bonePaletteRest)[0];
    };
    const Vector3& mount = line.cableMounts[cable];
    RopeAnchor anchor;
    anchor.start = transformPoint(line.pylonMatrices[span], transformPoint(rootOf(span), mount));
    anchor.end = transformPoint(line.pylonMatrices[span + 1], transformPoint(rootOf(span + 1), mount));
    return anchor;
}
