#include "demo/lightningScene.h"

#include <cmath>
#include <cstdio>

#include "demo/landscapeScene.h"
#include "demo/pylonScene.h"
#include "gl/passState.h"
#include "math/random.h"

namespace {

constexpr std::uint32_t kLightningSeed = 12334;
// The bolt's glow: 0.4 per sprite, three times over so that a single bolt's
// haze shows against the storm.
constexpr float kBoltGlowIntensity = 0.4f * 3.0f;

}  // namespace

void LightningScene::loadStage(int index) {
    const LoadStage stage = static_cast<LoadStage>(index);
    if (stage == LoadStage::programs) {
        boltCoreProgram().buildNamed("bolt_core");
        glow.program.buildNamed("glow");
    } else if (stage == LoadStage::lightning) {
        std::printf("init lightning\n");
        randomSeed(kLightningSeed);
        // The values are BoltParameters' own defaults.
        strike.boltParameters = BoltParameters();
        strike.boltRoot.releaseChildren();
        growBolt(&strike.boltRoot, strike.boltParameters, 9000.0f, Vector3(0.0f, 0.0f, -1.0f), -1, 1.0f);
        strike.strikeStart = Vector3(0.0f, -1000.0f, 9000.0f);
        samplePoints(false, &strike.boltRoot, strike.strikeStart, 500.0f, strike.boltLights[0], 5, 0.0f);
        samplePoints(true, &strike.boltRoot, strike.strikeStart, 500.0f, strike.boltLights[1], 5, 0.0f);
        strike.strikeLightCount = 0;
        strike.strikeActive = false;
        makeTubeMesh(boltTubeMesh(), 2, 3);
        glow.texture = makeGlowTexture();
    }
}

void LightningScene::advance(const FrameClock& clock) {
    schedule.update(clock.t, clock.T, landscape_.sky.cloudHeight, pylons_.fallingPylonBasePoint(), strike);
}

void LightningScene::draw(const FrameView& view) {
    if (!strike.strikeActive) return;
    ScopedPass pass(defaultPassState, 1);  // the glow texture
    loadMatrices(view.projectionMatrix, view.viewMatrix * view.worldMatrix);
    // Bolts keep about the same width on screen at any distance.
    const float d =
        std::hypot(strike.strikeStart.x - view.cameraPosition.x, strike.strikeStart.y - view.cameraPosition.y);
    // What lies wholly off screen is not drawn; the bolt is drawn in world
    // space placed by the world matrix, as the frustum sees it.
    const Frustum frustum(view.worldMatrix, view.viewMatrix, view.projectionMatrix);
    drawBoltCores(&strike.boltRoot, strike.strikeStart, 0.0022f * d, &frustum);
    drawBoltGlow(view.viewMatrix, &strike.boltRoot, strike.strikeStart, 800.0f, glow, kBoltGlowIntensity, 20.0f,
                 &frustum);
}
