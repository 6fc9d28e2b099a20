/*
 * Perches the flock on the snapping spans' cables at the birds' loading stage, then each frame
 * passes the flight to BirdFlight and re-pins still-perched birds to the cables. draw depends on
 * the last askOcclusion result through occlusion_, so the ask must come first in a frame. The
 * model's nodes point at worldMatrix_, viewMatrix_ and projectionMatrix_, which draw fills from
 * the view before drawing.
 */
#include "demo/birdScene.h"

#include <cstdio>

#include "data/model/embeddedModel.h"
#include "demo/cableScene.h"
#include "demo/landscapeScene.h"
#include "gl/extensions.h"
#include "gl/passState.h"
#include "math/constants.h"
#include "math/random.h"
#include "scene/modelLoader.h"

namespace {

// A fixed seed, so the birds' ropes, places, delays and facings are the same on every run.
constexpr std::uint32_t kBirdSeed = 10;
// The birds sit on the cables of the two spans that will snap, near both
// ends of each (within 0.3 of the rope's length).
constexpr float kRopeCount = 2.0f * kCablesPerSpan;
constexpr float kEndStretch = 0.3f;
// Take-off delays fall between 0 and this.
constexpr float kMaxDelay = 2.1f;

}  // namespace

void BirdScene::loadStage(int index) {
    const LoadStage stage = static_cast<LoadStage>(index);
    if (stage != LoadStage::birds) return;
    std::printf("init birds\n");
    birdModel =
        loadModel(embeddedBirdModel(), embeddedBirdModelSize(), &worldMatrix_, &viewMatrix_, &projectionMatrix_);
    birdBoundRadius = modelBoundRadius(birdModel);
    // The perched keys; BirdFlight switches to 3 to 5 when a bird takes off.
    if (birdModel) birdModel->setKeyRange(0, 5);

    flock.reset(BirdFlock::kBirdCount);
    const int firstRope = spanRope(cables_.snappingSpan());
    randomSeed(kBirdSeed);
    for (int i = 0; i < flock.birdCount; ++i) {
        const std::size_t b = static_cast<std::size_t>(i);
        const float c = random01();
        // c < 0.5 puts the bird within kEndStretch of the rope's far end (parameter 1 minus up to
        // 0.3); otherwise it goes near the start.
        flock.birdRopeParam[b] = c < 0.5f ? 1.0f - random01() * kEndStretch : random01() * kEndStretch;
        // The cast truncates toward zero, so the rope is firstRope + floor(c * kRopeCount); for
        // example, c = 0.37 gives -7.4, then -7, then rope firstRope + 7.
        flock.birdRope[b] = firstRope - static_cast<int>(c * -kRopeCount);
        flock.birdDelay[b] = random01() * kMaxDelay;
        flock.birdTime[b] = 0.0f;
        flock.birdBodyOnly[b] = 1;
        flock.birdOnRope[b] = 1;
        // Half of them face the other way along the cable.
        if (random01() > 0.5f) flock.birdMatrices[b] = flock.birdMatrices[b] * Matrix4::rotation(kPi, Vector3(0, 0, 1));
    }
    // Turns each bird's rope and parameter into its position on the cable.
    placeBirdsOnRopes(cables_.ropes, flock);
    flock.birdsPerched = true;
    if (birdModel) {
        // Poses the model at key 0 so the first frame has a valid pose.
        birdModel->setTime(0.0f);
        birdModel->update();
    }
}

void BirdScene::advance(const FrameClock& clock) {
    flight.fly(clock.T, clock.dt, landscape_.sky.sunPosition, flock, birdModel);
}

void BirdScene::perch() {
    // BirdFlight clears birdsPerched as soon as any bird flies, so pinning stops from then on.
    if (flock.birdsPerched) placeBirdsOnRopes(cables_.ropes, flock);
}

void BirdScene::askOcclusion(const FrameView& view) {
    PartBox box;
    // With no model, or no bird's box in view, no query is issued this frame.
    if (!birdModel || !birdsBox(flock, &view.frustum, birdBoundRadius, box)) return;
    ScopedPass pass(occlusionPassState);
    occlusion_.ask(view, box);
}

void BirdScene::draw(const FrameView& view) {
    // Reset first so a skipped draw reports zero triangles.
    trianglesDrawn = 0;
    if (!occlusion_.mayShow() || !birdModel) return;
    ScopedPass pass(defaultPassState);
    // These feed the matrices the model's nodes point to.
    worldMatrix_ = view.worldMatrix;
    viewMatrix_ = view.viewMatrix;
    projectionMatrix_ = view.projectionMatrix;
    // Fixed-function drawing in a flat colour.
    glUseProgramObjectARB(0);
    loadProjection(view.projectionMatrix);
    // Birds wholly off screen are neither skinned nor drawn.
    trianglesDrawn = drawBirds(birdModel, flock, &view.frustum, birdBoundRadius);
}
