/*
 * Builds and culls the forest. seedForest fixes the random seeds and reads the species. growForest
 * then generates the tree, its plane approximations, the per-level boxes and the randomly placed
 * instances. selectForestInstances uses those boxes with sphere, distance and box tests to list
 * what to draw at which level. The three must run in that order, since each reads what the one
 * before filled in.
 */
#include "forest/forest.h"

#include <algorithm>
#include <cmath>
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
    // A fixed seed gives the same four tree seeds (random01 scaled by 10000) on every run.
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
    // The loop runs over species but indexes trees by the same i: with one species only tree 0 is
    // generated, and trees 1 to 3 stay default parts whose boxes are empty.
    for (std::uint32_t i = 0; i < forest.speciesCount; ++i) {
        // Reseeding per tree makes its shape depend on its own seed alone.
        randomSeed(forest.seeds[i]);
        SpeciesNode& species = forest.species[forest.treeSpecies[i]];
        std::printf("pregenerate\n");
        pregenerate(species, forest.leafPictures);
        std::printf("generate\n");
        generate(species, forest.trees[i], Vector3(0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), 1.0f);
        for (int level = 0; level < 3; ++level) {
            std::printf("init planeapproximation%d\n", level);
            // planeCount keeps growing across levels and trees, numbering the approximations'
            // pictures.
            makePlaneApproximations(forest.trees[i], level, 0, forest.planeCount);
        }
    }
    forest.levelBoxes.assign(forest.treeCount, {});
    for (std::uint32_t i = 0; i < forest.treeCount; ++i) {
        for (int level = 0; level < 4; ++level) {
            forest.levelBoxes[i][static_cast<std::size_t>(level)] = treeLevelBox(forest.trees[i], level);
        }
    }

    // Positions draw from the random stream left by the last generation: x in -4198..-198, y in
    // -2581..-581, a random turn, and height 0 without terrain.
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
        // With the view detail (scale 200000, levels 1 to 2): d2 = 100000 (about 316 units) gives
        // q = 2 and level 2, while d = 500 gives q = 0.8, truncated to 0 and raised to 1.
        level = q >= static_cast<float>(detail.maxLevel) ? detail.maxLevel : static_cast<int>(q);
        if (level < detail.minLevel) level = detail.minLevel;
    }
    // The detail distance overrides even a forced level.
    if (d2 > detail.detailDistance * detail.detailDistance) level = 0;
    return level;
}

void TreeBox::include(const Vector3& p) {
    min = Vector3(std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z));
    max = Vector3(std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z));
}

namespace {

// Grows `box` by what drawTree draws of `node` above maxDepth (-1: no
// limit) and by the quads of the planes at maxDepth.
void includeLevel(TreeBox& box, const TreePartNode& node, int maxDepth, int depth) {
    // At the cut depth only the three planes count and the descent stops; a node without planes
    // adds nothing.
    if (maxDepth >= 0 && depth == maxDepth) {
        if (!node.planes) return;
        for (int i = 0; i < 3; ++i) {
            for (const QuadVertex& v : node.planes[i].quad) box.include(v.position);
        }
        return;
    }
    const TreePart& p = node.part;
    // A branch is bounded by a cube of its largest radius around each point, which covers the
    // tube; count is capped by the stored points.
    if (p.kind == 0 && p.count >= 2) {
        float r = 0.0f;
        for (const float radius : p.radii) r = std::max(r, std::fabs(radius));
        const Vector3 reach(r, r, r);
        const std::size_t count = std::min(static_cast<std::size_t>(p.count), p.points.size());
        for (std::size_t i = 0; i < count; ++i) {
            box.include(p.points[i] - reach);
            box.include(p.points[i] + reach);
        }
    } else if (p.kind == 1 && p.points.size() >= 4) {
        // The quad from the origin along the length axis, half the width
        // axis to either side.
        for (const float along : {0.0f, 1.0f}) {
            for (const float across : {-0.5f, 0.5f})
                box.include(p.points[0] + along * p.points[1] + across * p.points[2]);
        }
    }
    forEachChild(node, [&](const TreePartNode& child) { includeLevel(box, child, maxDepth, depth + 1); });
}

// Whether every corner of `box`, placed by `m` and widened a little against
// rounding, lies outside one plane of `frustum`.
bool boxOutside(const Frustum& frustum, const TreeBox& box, const Matrix4& m) {
    // A box 100 units wide gets 1.5 units more on each side.
    const Vector3 margin = (box.max - box.min) * 0.01f + Vector3(0.5f, 0.5f, 0.5f);
    const Vector3 low = box.min - margin, high = box.max + margin;
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i) {
        corners[i] =
            transformPoint(m, Vector3((i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z));
    }
    for (int k = 0; k < frustum.planeCount(); ++k) {
        const Plane& plane = frustum.plane(k);
        bool allOutside = true;
        for (const Vector3& c : corners) {
            // A corner on or in front of a plane keeps that plane from rejecting; a box straddling
            // two planes is never rejected, so the test errs only towards drawing.
            if (plane.distance(c) >= 0.0f) {
                allOutside = false;
                break;
            }
        }
        if (allOutside) return true;
    }
    return false;
}

}  // namespace

TreeBox treeLevelBox(const TreePartNode& tree, int level) {
    TreeBox box;
    // Levels above 2 pass -1, which never equals a depth, so the whole tree is included.
    includeLevel(box, tree, level > 2 ? -1 : level, 0);
    return box;
}

void selectForestInstances(Forest& forest, const Frustum& frustum, const Vector3& camera, const ForestDetail& detail,
                           std::vector<ForestDraw>& out) {
    out.clear();
    const std::uint32_t count =
        std::min<std::uint32_t>(forest.instanceCount, static_cast<std::uint32_t>(forest.instanceMatrices.size()));
    if (forest.instanceInside.size() < count) forest.instanceInside.resize(count, 0);
    for (std::uint32_t i = 0; i < count; ++i) {
        // Marks are only set here, never cleared: with skipInside an instance marked by an earlier
        // pass is dropped before any test.
        if (detail.skipInside && forest.instanceInside[i]) continue;
        const Matrix4& m = forest.instanceMatrices[i];
        const Vector3 centre(m[12], m[13], m[14]);
        // A sphere of radius 50 around the instance origin; a partial overlap goes on to the finer
        // tests.
        const int test = frustum.testSphere(Vector4(centre, kInstanceRadius));
        if (test == kSphereOutside) continue;
        if (test == kSphereInside) forest.instanceInside[i] = 1;
        const float d2 = (centre - camera).lengthSquared();
        if (d2 > detail.farDistance * detail.farDistance) continue;
        const int level = forestLevel(d2, detail);
        const std::uint32_t tree = forest.instanceTree[i];
        // A tree index without boxes, or an empty box, skips the box test and the instance is
        // drawn.
        if (tree < forest.levelBoxes.size()) {
            const TreeBox& box = forest.levelBoxes[tree][static_cast<std::size_t>(std::clamp(level, 0, 3))];
            if (!box.empty() && boxOutside(frustum, box, m)) continue;
        }
        out.push_back({i, level});
    }
}
