#include "demo/forestScene.h"

#include <cstdio>

#include "data/species/embeddedSpecies.h"
#include "demo/cueSheet.h"
#include "demo/landscapeScene.h"
#include "gl/passState.h"

namespace {

// The main view's level of detail: geometry within 1000 units (trunk and
// first branches with the next level's planes within about 316), nothing
// beyond 100000.
constexpr float kDetailDistance = 1000.0f;
constexpr float kFarDistance = 100000.0f;
constexpr float kLevelScale = 200000.0f;
constexpr int kMaxLevel = 2;
constexpr int kMinLevel = 1;

}  // namespace

void ForestScene::loadStage(int stage) {
    if (stage != 11) return;
    std::printf("init forest\n");
    const bool grown = setupForest(forest, landscape_.sky.sunPosition, &landscape_.terrains[0], embeddedSpecies(),
                                   embeddedSpeciesSize());
    forestVisible = grown;
}

void ForestScene::advance(const FrameClock& clock) {
    if (clock.T >= cueTime(Cue::forestHidden)) forestVisible = false;
}

void ForestScene::draw(const FrameView& view) {
    ScopedPass pass(defaultPassState, 1);  // leaf and plane textures
    lastDraw = ForestDrawStats{};
    if (!forestVisible) return;
    lastDraw = drawForest(forest, view.viewMatrix, view.projectionMatrix, view.sunPosition, view.cameraPosition,
                          kDetailDistance, kFarDistance, false, -1, kLevelScale, kMaxLevel, kMinLevel);
}
