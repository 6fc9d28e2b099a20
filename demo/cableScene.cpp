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
// After the pylon is moved its cables settle for this many steps, one a frame.
constexpr int kSettleSteps = 41;
constexpr int kRopePoints = 128;  // the mask's points along a rope

void cutRope(const MaskTexelWriter& setMaskTexel, int rope, float snapPoint) {
    setMaskTexel(rope, static_cast<int>(snapPoint * kRopePoints), 0.5f, 1.0f, 0.0f, 0.0f);
    setMaskTexel(rope, static_cast<int>(snapPoint * kRopePoints + 1.0f), 0.0f, 1.0f, 0.5f, 0.0f);
}

MaskTexelWriter maskWriter(RopeSimulation& ropes) {
    return [&ropes](int rope, int point, float r, float g, float b, float a) {
        ropes.setMaskTexel(rope, point, r, g, b, a);
    };
}

}  // namespace

void CableScene::loadStage(int index) {
    const LoadStage stage = static_cast<LoadStage>(index);
    if (stage == LoadStage::ropes) {
        std::printf("init ropesim\n");
        // Placeholders for the ropes no span needs.
        for (RopeAnchor& anchor : ropeAnchors) {
            anchor.start = Vector3(-100.0f, 0.0f, 50.0f);
            anchor.end = Vector3(100.0f, 0.0f, 50.0f);
        }
        // Ten cables per span, mount k of pylon f to mount k of pylon f + 1.
        for (int span = 0; span < pylons_.spanCount(); ++span) {
            for (int k = 0; k < kCablesPerSpan; ++k) ropeAnchors[spanRope(span, k)] = pylons_.cableAnchor(span, k);
        }
        ropes.setup(kPointsPerRope, kRopeCount, ropeAnchors, kSlack, kRelaxationPasses);
        // The spans' cables; the placeholders need no steps.
        ropes.ropesInUse = spanRope(pylons_.spanCount());
        if (const Terrain* ground = landscape_.shownTerrain()) {
            ropes.settle(kLoadSettleSteps, kLoadSettleStep, ground->heightTexture, ground->worldSize);
        }
    } else if (stage == LoadStage::timeline) {
        // The snap table: where and after what delay each cable of the two
        // snapping spans breaks, next to the struck pylon.
        randomSeed(kSnapSeed);
        snapDelay.assign(kSnapTableSize, 0.0f);
        snapPoint.assign(kSnapTableSize, 0.0f);
        for (int k = 0; k < kCablesPerSpan; ++k) {
            snapDelay[k] = random01() * 0.5f;
            snapPoint[k] = 1.0f + randomRange(-0.1f, -0.02f);
        }
        for (int k = kCablesPerSpan; k < kSnapTableSize; ++k) {
            snapDelay[k] = random01() * 0.5f;
            snapPoint[k] = randomRange(0.02f, 0.1f);
        }
        brokenSpanOnly = false;
    }
}

int CableScene::snappingSpan() const { return pylons_.struckPylon() - 1; }

void CableScene::snapCables(float T, int span, const float* snapDelay, const float* snapPoint,
                            const MaskTexelWriter& setMaskTexel) {
    // The second span first: the order of the writes is the film's.
    const Cue snaps[2] = {Cue::span6Snaps, Cue::span7Snaps};
    for (int s = 1; s >= 0; --s) {
        const float start = cueTime(snaps[s]);
        if (T < start) continue;
        for (int k = 0; k < kCablesPerSpan; ++k) {
            const int i = kCablesPerSpan * s + k;
            if (snapDelay[i] * 0.25f <= T - start) cutRope(setMaskTexel, spanRope(span + s, k), snapPoint[i]);
        }
    }
}

void CableScene::releaseCables(int span, const float* snapPoint, const MaskTexelWriter& setMaskTexel) {
    // The first span's long piece hangs from its start, the second's from its end.
    for (int k = 0; k < kCablesPerSpan; ++k) {
        const float q = snapPoint[k] * kRopePoints;
        for (int j = 0; static_cast<float>(j) < q; ++j) setMaskTexel(spanRope(span, k), j, 0.5f, 1.0f, 0.0f, 0.0f);
    }
    for (int k = 0; k < kCablesPerSpan; ++k) {
        for (int j = static_cast<int>(snapPoint[kCablesPerSpan + k] * kRopePoints); j < kRopePoints; ++j) {
            setMaskTexel(spanRope(span + 1, k), j, 0.5f, 1.0f, 0.0f, 0.0f);
        }
    }
}

void CableScene::advance(const FrameClock& clock) {
    const bool tableBuilt = snapPoint.size() >= kSnapTableSize;
    if (clock.T >= cueTime(Cue::finalScene)) {
        if (!cablesReleased && tableBuilt) {
            releaseCables(snappingSpan(), snapPoint.data(), maskWriter(ropes));
            cablesReleased = true;
        }
        brokenSpanOnly = true;
    }
    if (tableBuilt) snapCables(clock.T, snappingSpan(), snapDelay.data(), snapPoint.data(), maskWriter(ropes));
    step(std::min(clock.dt, 0.1f), true);
}

void CableScene::followPylons(const FrameClock& clock) {
    if (ropes.anchors.size() < static_cast<std::size_t>(spanRope(pylons_.spanCount()))) return;
    for (int span = 0; span < pylons_.spanCount(); ++span) {
        for (int k = 0; k < kCablesPerSpan; ++k) ropes.anchors[spanRope(span, k)] = pylons_.cableAnchor(span, k);
    }
    if (pylons_.relocations() != relocationsSeen_) {
        relocationsSeen_ = pylons_.relocations();
        settling = true;
        settleCount = 0;
    }
    if (settling) {
        step(std::min(clock.dt, 0.1f), false);
        if (++settleCount >= kSettleSteps) settling = false;
    }
}

void CableScene::step(float dt, bool readBack) {
    const Terrain* ground = landscape_.shownTerrain();
    if (!ground || !ropes.pointBuffer) return;  // nothing to step before the ropes are set up
    // The full-screen passes of the cable step draw with identity matrices
    // and bind the three textures of their programs; they run between frames
    // and leave the default state to the frame's passes.
    const ScopedPass pass(defaultPassState, 3);
    const ScopedMatrices matrices;
    loadIdentityMatrices();
    ropes.step(dt, ground->heightTexture, ground->worldSize, readBack);
}

void CableScene::warmUp() {
    const Terrain* ground = landscape_.shownTerrain();
    if (!ground || !ropes.pointBuffer) return;
    // As a step draws: identity matrices, the programs' three textures.
    const ScopedPass pass(defaultPassState, 3);
    const ScopedMatrices matrices;
    loadIdentityMatrices();
    ropes.warmUp(ground->heightTexture);
}

void CableScene::draw(const FrameView& view) {
    ScopedPass pass(defaultPassState, 1);  // the cable program's texture
    loadMatrices(view.projectionMatrix, view.viewMatrix * view.worldMatrix);
    if (!ropesVisible()) return;
    if (brokenSpanOnly) {
        ropes.draw(spanRope(snappingSpan()), spanRope(snappingSpan() + 1), view.lightIntensity);
    } else {
        ropes.draw(0, spanRope(pylons_.spanCount()), view.lightIntensity);
    }
}
