#pragma once
// The forest: 1200 placed copies of one generated tree on the first
// landscape, drawn with a level of detail that shows near trees' trunks and
// first branches as geometry and everything finer, or the whole tree when it
// is far, as plane approximations.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "forest/payloadNode.h"
#include "gl/oglsl_head.h"
#include "math/frustum.h"
#include "math/matrix.h"
#include "render/lightning.h"
#include "render/vertexLayouts.h"

class Terrain;

struct Forest {
    std::uint32_t instanceCount = 0;
    std::vector<std::uint32_t> instanceTree;    // the tree each instance shows
    std::vector<Matrix4> instanceMatrices;
    std::vector<std::uint8_t> instanceInside;   // wholly inside the last frustum tested
    std::uint32_t treeCount = 0;
    std::unique_ptr<TreePartNode[]> trees;      // root parts
    std::vector<std::uint32_t> seeds;
    std::vector<std::uint32_t> treeSpecies;     // tree i uses species i mod speciesCount
    std::uint32_t speciesCount = 0;
    std::unique_ptr<SpeciesNode[]> species;     // root levels
    bool grown = false;                         // the species was sound and the tree grew
    // Per tree and level 0..2: the plane quads of that level, in the order
    // drawPlaneApproximations draws them, in one buffer.
    struct PlaneBatch {
        GLuint buffer = 0;             // six vertices per quad: position, texture (u, v, layer)
        GLuint arrayTexture = 0;       // the quads' pictures, one layer each
        std::vector<GLuint> textures;  // the pictures' own textures, one per quad
    };
    std::vector<std::array<PlaneBatch, 3>> planeBatches;
};

// Gathers the plane quads of each level of `tree` into one buffer per level.
void makePlaneBatches(TreePartNode& tree, std::array<Forest::PlaneBatch, 3>& batches);
// Draws the planes of one level as drawPlaneApproximations does (the same
// quads in the same order with the same pictures and alpha test), as one
// draw call from the level's batch; binds and unbinds its own program.
// Returns the quads drawn.
int drawPlaneBatch(const Forest::PlaneBatch& batch);

// A program with its uniform locations looked up once, after building.
struct BranchProgram {
    ShaderProgram program;
    GLint W = -1, lp = -1, c = -1, il = -1, nP = -1, P = -1, t = -1;
};
struct LeafProgram {
    ShaderProgram program;
    GLint W = -1, LP = -1, P = -1, N = -1, t = -1;
};

// The shared meshes and programs every tree is drawn with.
struct LeafQuad {
    GLuint buffer = 0;
    std::vector<LitTexturedVertex> vertices;
    int vertexCount = 0;
};
TubeMesh& branchMesh();
LeafQuad& leafQuad();
BranchProgram& branchProgram();
LeafProgram& leafProgram();
ShaderProgram& planeProgram();
// The plane program reading the pictures from a texture array.
ShaderProgram& planeBatchProgram();

// The six vertices of the leaf quad (x, y in -0.5 .. 0.5, texture x + 0.5,
// y + 0.5, normal +z).
std::vector<LitTexturedVertex> leafQuadVertices();
// Builds the three programs and looks their uniforms up.
void buildForestPrograms();

// The forest loading stage: seeds, species, programs, meshes, the tree with
// its leaf textures and plane approximations, then the instances on
// `terrain` (may be null). Prints its progress lines. Returns false (and
// leaves the forest without instances) when the species is damaged.
bool setupForest(Forest& forest, const Vector3& sunPosition, const Terrain* terrain,
                 const unsigned char* speciesBytes, std::size_t speciesSize);

// Draws one tree: branches first, then leaf clusters, down to `maxDepth`
// (-1: no limit). Returns the draw calls made.
int drawTree(TreePartNode& root, const Vector3& sun, const Matrix4& instanceMatrix, int maxDepth, int depth);
// drawTree's two halves: the branches (with `cullBackFaces`, the tube walls
// facing away are skipped), then the leaf clusters.
int drawTreeBranches(TreePartNode& root, const Vector3& sun, const Matrix4& instanceMatrix, int maxDepth, int depth,
                     bool cullBackFaces);
int drawTreeLeaves(TreePartNode& root, const Vector3& sun, const Matrix4& instanceMatrix, int maxDepth, int depth);

// The level of detail of an instance at squared distance d2.
int forestLevel(float d2, float detailDistance, int forcedLevel, float levelScale, int maxLevel, int minLevel);

// One instance to draw and its level.
struct ForestDraw {
    std::uint32_t instance;
    int level;
};
// Frustum culling and the level rule over all instances, in order; marks
// instances wholly inside the frustum in instanceInside.
void selectForestInstances(Forest& forest, const Frustum& frustum, const Vector3& camera, float detailDistance,
                           float farDistance, bool skipInside, int forcedLevel, float levelScale, int maxLevel,
                           int minLevel, std::vector<ForestDraw>& out);

struct ForestDrawStats {
    int instances = 0;
    int drawCalls = 0;
};
ForestDrawStats drawForest(Forest& forest, const Matrix4& view, const Matrix4& projection, const Vector3& sun,
                           const Vector3& camera, float detailDistance, float farDistance, bool skipInside,
                           int forcedLevel, float levelScale, int maxLevel, int minLevel);
