#pragma once
// The forest: 1200 placed copies of one generated tree on the first
// landscape. This is what the forest is made of (the species, the tree, the
// geometry of its plane approximations, the instances) and how an instance's
// level of detail is chosen; its GL objects and its drawing live with its
// scene (demo/forestScene.h, scene/forestPass.h).

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "forest/payloadNode.h"
#include "forest/treeGenerator.h"
#include "math/frustum.h"
#include "math/matrix.h"

class Terrain;

// A box in a tree's own coordinates; empty while min lies above max.
struct TreeBox {
    Vector3 min{3.0e38f, 3.0e38f, 3.0e38f};
    Vector3 max{-3.0e38f, -3.0e38f, -3.0e38f};
    bool empty() const { return !(min.x <= max.x && min.y <= max.y && min.z <= max.z); }
    void include(const Vector3& p);
};

struct Forest {
    std::uint32_t instanceCount = 0;
    std::vector<std::uint32_t> instanceTree;  // the tree each instance shows
    std::vector<Matrix4> instanceMatrices;
    std::vector<std::uint8_t> instanceInside;  // wholly inside the last frustum tested
    std::uint32_t treeCount = 0;
    std::unique_ptr<TreePartNode[]> trees;  // root parts
    std::vector<std::uint32_t> seeds;
    std::vector<std::uint32_t> treeSpecies;  // tree i uses species i mod speciesCount
    std::uint32_t speciesCount = 0;
    std::unique_ptr<SpeciesNode[]> species;  // root levels
    bool grown = false;                      // the species was sound and the tree grew
    std::uint32_t planeCount = 0;            // plane approximations made: their pictures 0 .. planeCount - 1
    LeafPictures leafPictures;               // the leaf textures' texels until they are uploaded
    // Per tree, what is drawn of it at levels 0, 1 and 2 and in full (3):
    // treeLevelBox, made with the plane approximations.
    std::vector<std::array<TreeBox, 4>> levelBoxes;
};

// The first half of the forest's loading stage: the random seeds of the four
// trees and the species read from `speciesBytes`. Returns false (and leaves
// the forest without instances) when the species is damaged.
bool seedForest(Forest& forest, const unsigned char* speciesBytes, std::size_t speciesSize);
// The second half: for each species its leaf pictures, its tree and the
// tree's plane approximations of levels 0, 1 and 2, then the instances on
// `terrain` (may be null). Prints its progress lines.
void growForest(Forest& forest, const Terrain* terrain);

// How finely the forest is drawn: the main view and the shadow maps each
// have their own.
struct ForestDetail {
    float detailDistance;  // beyond it only the three planes of level 0
    float farDistance;     // beyond it nothing
    float levelScale;      // level = trunc(levelScale / d^2) ...
    int maxLevel;          // ... lowered to this ...
    int minLevel;          // ... and raised to this
    bool skipInside;       // skip instances a smaller frustum held wholly
    int forcedLevel;       // >= 0: this level instead of the rule
};
// The main view: geometry within 1000 units (trunk and first branches with
// the next level's planes within about 316), nothing beyond 100000.
inline constexpr ForestDetail kForestViewDetail{1000.0f, 100000.0f, 200000.0f, 2, 1, false, -1};
// A shadow map: level 1 near, level 0 beyond 10000, nothing beyond 1000000;
// a tree wholly inside a smaller map is drawn into that one only.
inline constexpr ForestDetail kForestShadowDetail{10000.0f, 1000000.0f, 70000.0f, 1, 1, true, -1};

// The level of detail of an instance at squared distance d2.
int forestLevel(float d2, const ForestDetail& detail);

// One instance to draw and its level.
struct ForestDraw {
    std::uint32_t instance;
    int level;
};
// The box of what the forest draws of `tree` at `level`: the branch tubes
// (each within its largest radius of its points) and leaf clusters above
// the level and the quads of the planes at it (levels 0 to 2), or every
// branch and leaf cluster of the tree (3 and above).
TreeBox treeLevelBox(const TreePartNode& tree, int level);

// Frustum culling and the level rule over all instances, in order; marks
// instances wholly inside the frustum in instanceInside. An instance whose
// tree's box at its level lies wholly outside the frustum is not drawn
// either (a tree near the camera has parts far from its root: its sphere
// may reach into the frustum while nothing drawn of it does); it is still
// marked inside as its sphere says.
void selectForestInstances(Forest& forest, const Frustum& frustum, const Vector3& camera, const ForestDetail& detail,
                           std::vector<ForestDraw>& out);
