/*
 * Builds the forest in its loading stage, hides it from its cue on, and draws it into the view and
 * into the sun's shadow maps. Drawing state is built in a fixed order: programs, meshes, grown
 * trees, textures, plane pictures, batches. forestVisible turns true only when setup completes.
 */
#include "demo/forestScene.h"

#include <algorithm>
#include <cstdio>

#include "data/species/embeddedSpecies.h"
#include "demo/cueSheet.h"
#include "demo/landscapeScene.h"
#include "demo/loadStages.h"
#include "gl/passState.h"

void ForestScene::loadStage(int stage) {
    if (static_cast<LoadStage>(stage) != LoadStage::forest) return;
    std::printf("init forest\n");
    setup(landscape_.sky.sunPosition, &landscape_.terrains[0], embeddedSpecies(), embeddedSpeciesSize());
}

bool ForestScene::setup(const Vector3& sun, const Terrain* terrain, const unsigned char* speciesBytes,
                        std::size_t speciesSize) {
    // Cleared first so that a failed setup leaves the forest hidden.
    forestVisible = false;
    // A damaged species leaves the forest empty; the film plays on without it.
    if (!seedForest(forest, speciesBytes, speciesSize)) return false;

    buildForestPrograms(drawing);
    std::printf("init branchmesh\n");
    makeBranchMesh(drawing);
    std::printf("init foliagemesh\n");
    makeLeafQuad(drawing);
    std::printf("clear TextureList\n");
    drawing.leafTextures.clear();

    growForest(forest, terrain);
    uploadLeafTextures(drawing, forest);
    for (std::uint32_t i = 0; i < forest.speciesCount; ++i) {
        capturePlanePictures(drawing, forest.trees[i], forest.planeCount, sun);
    }
    if (drawing.planeBatchesUsable) {
        // One empty batch list per entry, sized by treeCount; only the first speciesCount entries
        // are filled below.
        drawing.planeBatches.assign(forest.treeCount, {});
        for (std::uint32_t i = 0; i < forest.speciesCount; ++i) {
            makePlaneBatches(drawing, forest.trees[i], drawing.planeBatches[i]);
        }
    }
    forestVisible = true;
    return true;
}

void ForestScene::advance(const FrameClock& clock) {
    // Nothing here sets forestVisible back to true, so once hidden the forest stays hidden.
    if (clock.T >= cueTime(Cue::forestHidden)) forestVisible = false;
}

void ForestScene::draw(const FrameView& view) {
    ScopedPass pass(defaultPassState, 1);  // leaf and plane textures
    // Reset before the visibility check, so a hidden forest reports zero instances.
    lastDraw = ForestDrawStats{};
    if (!forestVisible) return;
    lastDraw = drawForest(forest, drawing, view, kForestViewDetail);
}

int ForestScene::castShadows(const ShadowView& shadow) {
    // Nothing is drawn into the still layer, which also leaves the instanceInside marks from
    // earlier maps in place.
    if (shadow.layer == ShadowLayer::still) return 0;
    // The finest map comes first: no tree has been held by a map yet.
    if (shadow.map == 0) std::fill(forest.instanceInside.begin(), forest.instanceInside.end(), 0);
    lastShadowDraw = ForestDrawStats{};
    if (!forestVisible) return 0;
    ScopedPass pass(defaultPassState, 1);  // leaf and plane textures
    // The instances drawn are what the shadow pass is told.
    lastShadowDraw = drawForest(forest, drawing, shadow, kForestShadowDetail);
    return lastShadowDraw.instances;
}
