#include "demo/cableScene.h"

#include <algorithm>
#include <cstdio>

#include "demo/cueSheet.h"
#include "demo/landscapeScene.h"
#include "demo/pylonScene.h"
#include "gl/passState.h"
#include "math/random.h"

namespace {

constexpr int kPointsPerRope = 128;
constexpr int kRopeCount = 128;
constexpr float kSlack = 0.5f;
constexpr int kRelaxationPasses = 15;
// Loading lets the fresh cables fall into their sag (about 8 s of film time
// at 30 steps a second, computed on the processor), so they hang at rest
// from the first frame on.
constexpr int kLoadSettleSteps = 240;
constexpr float kLoadSettleStep = 1.0f / 30.0f;

constexpr std::uint32_t kSnapSeed = 2;

// The full-screen passes of the cable step need identity matrices.
class IdentityMatrices {
public:
    IdentityMatrices() {
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
    }
    ~IdentityMatrices() {
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopMatrix();
    }
};

MaskTexelWriter maskWriter(RopeSimulation& ropes) {
    return [&ropes](int rope, int point, float r, float g, float b, float a) {
        ropes.setMaskTexel(rope, point, r, g, b, a);
    };
}

}  // namespace

void CableScene::loadStage(int stage) {
    if (stage == 6) {
        std::printf("init ropesim\n");
        // Placeholders for the ropes no span needs.
        for (RopeAnchor& anchor : ropeAnchors) {
            anchor.start = Vector3(-100.0f, 0.0f, 50.0f);
            anchor.end = Vector3(100.0f, 0.0f, 50.0f);
        }
        // Ten cables per span, mount k of pylon f to mount k of pylon f + 1.
        const PylonLine& line = pylons_.line;
        for (int f = 0; f + 1 < line.pylonCount; ++f) {
            for (int k = 0; k < kCableCount; ++k) {
                ropeAnchors[kCableCount * f + k].start = transformPoint(line.pylonMatrices[f], line.cableMounts[k]);
                ropeAnchors[kCableCount * f + k].end = transformPoint(line.pylonMatrices[f + 1], line.cableMounts[k]);
            }
        }
        ropes.setup(kPointsPerRope, kRopeCount, ropeAnchors, kSlack, kRelaxationPasses);
        // The spans' cables; the placeholders need no steps.
        ropes.ropesInUse = std::max(0, line.pylonCount - 1) * kCableCount;
        if (const Terrain* ground = landscape_.shownTerrain()) {
            ropes.settle(kLoadSettleSteps, kLoadSettleStep, ground->heightTexture, ground->worldSize);
        }
    } else if (stage == 13) {
        // The snap table: where and after what delay each cable of spans 6
        // and 7 breaks, next to pylon 7.
        randomSeed(kSnapSeed);
        snapDelay.assign(kSnapTableSize, 0.0f);
        snapPoint.assign(kSnapTableSize, 0.0f);
        for (int k = 0; k < 10; ++k) {
            snapDelay[k] = random01() * 0.5f;
            snapPoint[k] = 1.0f + randomRange(-0.1f, -0.02f);
        }
        for (int k = 10; k < kSnapTableSize; ++k) {
            snapDelay[k] = random01() * 0.5f;
            snapPoint[k] = randomRange(0.02f, 0.1f);
        }
        brokenSpanOnly = false;
    }
}

void CableScene::advance(const FrameClock& clock) {
    const bool tableBuilt = snapPoint.size() >= kSnapTableSize;
    if (clock.T >= cueTime(Cue::finalScene)) {
        if (!cablesReleased && tableBuilt) {
            WalkingPylon::releaseCables(snapPoint.data(), maskWriter(ropes));
            cablesReleased = true;
        }
        brokenSpanOnly = true;
    }
    if (tableBuilt) WalkingPylon::snapCables(clock.T, snapDelay.data(), snapPoint.data(), maskWriter(ropes));
    step(std::min(clock.dt, 0.1f), true);
}

void CableScene::settle(float dt) { step(dt, false); }

void CableScene::step(float dt, bool readBack) {
    const Terrain* ground = landscape_.shownTerrain();
    if (!ground) return;
    IdentityMatrices identity;
    ropes.step(dt, ground->heightTexture, ground->worldSize, readBack);
}

void CableScene::draw(const FrameView& view) {
    ScopedPass pass(defaultPassState, 1);  // the cable program's texture
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf((view.viewMatrix * view.worldMatrix).data());
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(view.projectionMatrix.data());
    glMatrixMode(GL_MODELVIEW);
    if (!pylons_.walkingPylon.ropesVisible()) return;
    if (brokenSpanOnly) {
        ropes.draw(60, 70, view.lightIntensity);
    } else {
        ropes.draw(0, (pylons_.line.pylonCount - 1) * kCableCount, view.lightIntensity);
    }
}
