#include "forest/forest.h"

#include <algorithm>
#include <cstdio>

#include "forest/planeApproximation.h"
#include "landscape/terrain.h"
#include "math/random.h"

namespace {

constexpr std::uint32_t kForestSeed = 50;
constexpr std::uint32_t kTreeCount = 4;
constexpr std::uint32_t kSpeciesCount = 1;
constexpr std::uint32_t kInstanceCount = 1200;
constexpr float kInstanceRadius = 50.0f;

}  // namespace

bool seedForest(Forest& forest, const unsigned char* speciesBytes, std::size_t speciesSize) {
    randomSeed(kForestSeed);
    forest.treeCount = kTreeCount;
    forest.speciesCount = kSpeciesCount;
    forest.trees.reset(new TreePartNode[kTreeCount]);
    forest.seeds.assign(kTreeCount, 0);
    forest.treeSpecies.assign(kTreeCount, 0);
    for (std::uint32_t i = 0; i < kTreeCount; ++i) {
        forest.seeds[i] = static_cast<std::uint32_t>(random01() * 10000.0f);
        forest.treeSpecies[i] = i % forest.speciesCount;
    }
    forest.species.reset(new SpeciesNode[kSpeciesCount]);
    forest.instanceCount = 0;
    forest.grown = false;
    forest.planeCount = 0;
    forest.leafPictures.clear();

    // A damaged species leaves the forest empty; the film plays on without it.
    return readSpeciesFromMemory(speciesBytes, speciesSize, forest.species[0]);
}

void growForest(Forest& forest, const Terrain* terrain) {
    for (std::uint32_t i = 0; i < forest.speciesCount; ++i) {
        randomSeed(forest.seeds[i]);
        SpeciesNode& species = forest.species[forest.treeSpecies[i]];
        std::printf("pregenerate\n");
        pregenerate(species, forest.leafPictures);
        std::printf("generate\n");
        generate(species, forest.trees[i], Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), 1.0f);
        for (int level = 0; level < 3; ++level) {
            std::printf("init planeapproximation%d\n", level);
            makePlaneApproximations(forest.trees[i], level, 0, forest.planeCount);
        }
    }

    forest.instanceCount = kInstanceCount;
    forest.instanceTree.assign(kInstanceCount, 0);
    forest.instanceMatrices.assign(kInstanceCount, identityMatrix4);
    forest.instanceInside.assign(kInstanceCount, 0);
    for (std::uint32_t j = 0; j < kInstanceCount; ++j) {
        const float angle = randomRange(-6.2831855f, 6.2831855f);
        Matrix4 m = identityMatrix4 * Matrix4::rotation(angle, Vector3(0.0f, 0.0f, 1.0f));
        forest.instanceTree[j] = 0;
        const float x = randomRange(-2000.0f, 2000.0f) - 2198.0f;
        const float y = randomRange(-1000.0f, 1000.0f) - 1581.0f;
        m[12] = x;
        m[13] = y;
        if (terrain) m[14] = terrain->heightAt(x, y);
        forest.instanceMatrices[j] = m;
    }
    forest.grown = true;
}

int forestLevel(float d2, const ForestDetail& detail) {
    int level;
    if (detail.forcedLevel >= 0) {
        level = detail.forcedLevel;
    } else {
        // Compared as a float first: a camera right at a tree gives infinity.
        const float q = detail.levelScale / d2;
        level = q >= static_cast<float>(detail.maxLevel) ? detail.maxLevel : static_cast<int>(q);
        if (level < detail.minLevel) level = detail.minLevel;
    }
    if (d2 > detail.detailDistance * detail.detailDistance) level = 0;
    return level;
}

void selectForestInstances(Forest& forest, const Frustum& frustum, const Vector3& camera, const ForestDetail& detail,
                           std::vector<ForestDraw>& out) {
    out.clear();
    const std::uint32_t count =
        std::min<std::uint32_t>(forest.instanceCount, static_cast<std::uint32_t>(forest.instanceMatrices.size()));
    if (forest.instanceInside.size() < count) forest.instanceInside.resize(count, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (detail.skipInside && forest.instanceInside[i]) continue;
        const Matrix4& m = forest.instanceMatrices[i];
        const Vector3 centre(m[12], m[13], m[14]);
        const int test = frustum.testSphere(Vector4(centre, kInstanceRadius));
        if (test == kSphereOutside) continue;
        if (test == kSphereInside) forest.instanceInside[i] = 1;
        const float d2 = (centre - camera).lengthSquared();
        if (d2 > detail.farDistance * detail.farDistance) continue;
        out.push_back({i, forestLevel(d2, detail)});
    }
}
