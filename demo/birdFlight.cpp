#include "demo/birdFlight.h"

#include <algorithm>
#include <cmath>

#include "demo/cueSheet.h"
#include "math/constants.h"
#include "math/random.h"

namespace {

constexpr float kJitter = 0.05f;      // random spread of each bird's target
constexpr float kNoTurnBand = 0.05f;  // |cos| within which a bird flies straight on
constexpr float kNoseUpLimit = 0.5f;  // a bird climbing steeper than this pitches down
constexpr float kDelayUnits = 0.5f;   // timeline units per unit of a bird's delay

Vector3 forwardOf(const Matrix4& m) { return Vector3(-m[0], -m[1], -m[2]); }

}  // namespace

void BirdFlight::fly(float T, float dt, const Vector3& sunPosition, BirdFlock& flock, SceneNode* model) {
    const float leave = cueTime(Cue::birdsLeave);
    const float setOut = cueTime(Cue::birdsSetOut);

    if (T > setOut && birdsRestartPending) {
        for (int i = 0; i < flock.birdCount; ++i) {
            Matrix4& m = flock.birdMatrices[static_cast<std::size_t>(i)];
            m = Matrix4() * Matrix4::rotation(kPi, Vector3(0.0f, 0.0f, 1.0f));
            const float e1 = randomRange(-1.0f, 1.0f);
            const float e2 = randomRange(-1.0f, 1.0f);
            const float e3 = randomRange(-1.0f, 1.0f);
            m[12] = kRestartX + kRestartSpread * e3;
            m[13] = kRestartY + kRestartSpread * e2;
            m[14] = kRestartZ + kRestartSpread * 0.1f * e1;
        }
        flockDirection = Vector3(sunPosition.x, sunPosition.y, 0.0f).normalized();
        birdsRestartPending = false;
    }

    for (int i = 0; i < flock.birdCount; ++i) {
        const std::size_t b = static_cast<std::size_t>(i);
        if (T < leave + kDelayUnits * flock.birdDelay[b]) continue;
        flock.birdTime[b] = kKeysPerUnit * (T - leave - kDelayUnits * flock.birdDelay[b]);
        if (T > setOut) flock.birdTime[b] = kKeysPerUnit * ((T - setOut) - kDelayUnits * flock.birdDelay[b] + 1.0f);
        if (flock.birdOnRope[b] && flock.birdTime[b] >= kTakeOffKey) {
            // The clock steps back one key onto the wing beat; the delay
            // grows so that it runs on from there.
            flock.birdDelay[b] += 0.5f;
            flock.birdTime[b] -= 1.0f;
            if (model) model->setKeyRange(3, 5);
            flock.birdOnRope[b] = 0;
        }
        if (!flock.birdOnRope[b]) {
            flyOne(flock.birdMatrices[b], dt);
            flock.birdBodyOnly[b] = 0;
            flock.birdsPerched = false;
        }
    }
}

void BirdFlight::flyOne(Matrix4& m, float dt) {
    Vector3 f = forwardOf(m);
    const float r1 = random01();
    const float r2 = random01();
    const float r3 = random01();
    const Vector3 d = (flockDirection + kJitter * (Vector3(r3, r2, r1) - Vector3(0.5f, 0.5f, 0.5f))).normalized();
    const float k = dot(f, d);
    if (std::fabs(k) > kNoTurnBand) {
        Vector3 s = cross(f, Vector3(0.0f, 0.0f, 1.0f)).normalized();
        s = (s - dot(s, d) * d).normalized();
        if (f.z < 0.0f) m = m * Matrix4::rotation(-dt, s);
        if (f.z > kNoseUpLimit) m = m * Matrix4::rotation(dt, s);
        const Vector3 turned = forwardOf(m);
        Vector3 a = cross(turned, d).normalized();
        a = (a - dot(a, d) * d).normalized();
        // k is a cosine; rounding can carry it a hair past 1.
        m = m * Matrix4::rotation(std::acos(std::clamp(k, -1.0f, 1.0f)) * dt, a);
        f = forwardOf(m);
    }
    m[12] += kSpeed * dt * f.x;
    m[13] += kSpeed * dt * f.y;
    m[14] += kSpeed * dt * f.z;
}
