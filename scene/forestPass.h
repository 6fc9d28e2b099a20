#pragma once
// The forest's drawing: the GL objects every tree is drawn with (the branch
// tube, the leaf quad, the three programs, the leaf textures), the pictures
// of the plane approximations captured while loading, and the passes that
// draw one tree and the whole forest, for the camera and for the sun's
// shadow maps. What the forest is made of lives in forest/.

#include <array>
#include <cstdint>
#include <vector>

#include "forest/forest.h"
#include "forest/planeApproximation.h"
#include "gl/extensions.h"
#include "gl/oglsl_head.h"
#include "gl/passState.h"
#include "math/growArray.h"
#include "render/lightning.h"
#include "render/renderTarget.h"
#include "render/vertexLayouts.h"
#include "scene/frameView.h"
#include "scene/shadowMaps.h"

// The forest's textures (the leaf textures), by index: a leaf cluster's
// textureIndex finds its texture here.
class TextureList {
public:
    TextureList() { textures.init(100, 100); }
    virtual ~TextureList() = default;
    // Deletes every texture and empties the list.
    virtual void clear();
    std::uint32_t push(GLuint texture) { return textures.push(texture); }

    GrowArray<GLuint> textures;
};

// A program with its uniform locations looked up once, after building.
struct BranchProgram {
    ShaderProgram program;
    GLint W = -1, lp = -1, c = -1, il = -1, nP = -1, P = -1, t = -1;
};
struct LeafProgram {
    ShaderProgram program;
    GLint W = -1, LP = -1, P = -1, N = -1, t = -1;
};

struct LeafQuad {
    GLuint buffer = 0;
    std::vector<LitTexturedVertex> vertices;
    int vertexCount = 0;
};

// The branch tube's distinct vertices and the triangles over them: the same
// triangles in the same order as the tube's own array, so every pixel comes
// out the same, but each shared corner goes through the vertex program once.
struct IndexedTube {
    GLuint vertexBuffer = 0;
    GLuint indexBuffer = 0;
    GLsizei indexCount = 0;
};

// The captured picture of one plane approximation (its texture, the
// capture's viewport) and the plane's quad as a buffer of its own.
struct PlanePicture : CaptureTarget {
    GLuint quadBuffer = 0;
};

// The planes of one level of a tree drawn in one call: their quads in one
// buffer, their pictures as the layers of one texture array.
struct PlaneBatch {
    GLuint buffer = 0;                    // six PlaneBatchVertex per quad
    GLuint arrayTexture = 0;              // layer q: the picture of quad q
    std::vector<std::uint32_t> pictures;  // the pictures' indices, one per quad
};

// Everything the forest is drawn with. Its scene owns it; it deletes what it
// made when it goes.
struct ForestDrawing {
    ForestDrawing() = default;
    ~ForestDrawing();
    ForestDrawing(const ForestDrawing&) = delete;
    ForestDrawing& operator=(const ForestDrawing&) = delete;

    TubeMesh branchMesh;
    IndexedTube branchTube;
    LeafQuad leafQuad;
    BranchProgram branches;
    LeafProgram leaves;
    ShaderProgram planeProgram;
    GLint planeSampler = -1;
    ShaderProgram planeBatchProgram;  // built only where it can be used
    GLint planeBatchSampler = -1;
    bool planeBatchesUsable = false;  // else each plane is drawn as its own quad
    TextureList leafTextures;
    std::vector<PlanePicture> planePictures;              // by PlaneApproximation::picture
    std::vector<std::array<PlaneBatch, 3>> planeBatches;  // per tree and level; empty without batches
};

// Builds the branch, leaf and plane programs and looks their uniforms up,
// then the batched plane program where it can be used (below).
void buildForestPrograms(ForestDrawing& drawing);
// Whether the forest can draw each level's planes in one call: the batched
// plane program reads the pictures from a texture array, so it needs
// GL_EXT_texture_array. Without it the program is not built (no compiler
// log) and false comes back; a build that fails gives false too. The forest
// then draws each plane approximation with its own quad, the same picture.
bool buildPlaneBatchProgram(ShaderProgram& program);

// The six vertices of the leaf quad (x, y in -0.5 .. 0.5, texture x + 0.5,
// y + 0.5, normal +z).
std::vector<LitTexturedVertex> leafQuadVertices();
// The branch tube (10 segments, 5 sides) with its buffers.
void makeBranchMesh(ForestDrawing& drawing);
// The leaf quad with its buffer.
void makeLeafQuad(ForestDrawing& drawing);

// A texture of every leaf picture of `forest`, pushed into the texture list
// in order (so each picture's index is its texture's); the pictures' texels
// are freed.
void uploadLeafTextures(ForestDrawing& drawing, Forest& forest);
// The picture of every plane approximation of `tree` that has none yet:
// the subtree drawn with the plane's camera into the lower-left corner of
// the frame buffer and copied into a 128 x 128 texture; lit by `sun`. Keeps
// the caller's matrices, viewport and clear colour.
void capturePlanePictures(ForestDrawing& drawing, const TreePartNode& tree, std::uint32_t planeCount,
                          const Vector3& sun);
// The plane quads and pictures of each level of `tree` gathered into one
// batch per level (the pictures copied texel for texel into the layers).
void makePlaneBatches(ForestDrawing& drawing, const TreePartNode& tree, std::array<PlaneBatch, 3>& batches);

// What a plane's capture camera sees, in its own coordinates: x and y within
// half the extent either way, the eye distance from near to far
// (planeProjectionMatrix). A branch or leaf cluster wholly outside leaves no
// pixel in the picture, so the capture does not draw it.
struct CaptureBox {
    Matrix4 view;
    float half = 0.0f;
    float nearDistance = 0.0f, farDistance = 0.0f;
};
CaptureBox captureBox(const PlaneApproximation& plane);

// Draws one tree: branches first, then leaf clusters, down to `maxDepth`
// (-1: no limit). Returns the draw calls made.
int drawTree(ForestDrawing& drawing, const TreePartNode& root, const Vector3& sun, const Matrix4& instanceMatrix,
             int maxDepth, int depth);
// drawTree's two halves: the branches (with `cullBackFaces`, the tube walls
// facing away are skipped), then the leaf clusters; with `capture`, only the
// parts that reach into the capture camera's box (the tree at the origin).
int drawTreeBranches(ForestDrawing& drawing, const TreePartNode& root, const Vector3& sun,
                     const Matrix4& instanceMatrix, int maxDepth, int depth, bool cullBackFaces,
                     const CaptureBox* capture = nullptr);
int drawTreeLeaves(ForestDrawing& drawing, const TreePartNode& root, const Vector3& sun, const Matrix4& instanceMatrix,
                   int maxDepth, int depth, const CaptureBox* capture = nullptr);

// Draws the planes of every part at depth `level`, each as its own quad;
// the caller has bound the plane program. Returns the number of quads drawn.
int drawPlaneApproximations(ForestDrawing& drawing, const TreePartNode& part, ShaderProgram& program, int level,
                            int depth);
// Draws the planes of one level as drawPlaneApproximations does (the same
// quads in the same order with the same pictures and alpha test), as one
// draw call from the level's batch; binds and unbinds its own program.
// Returns the draw calls made (0 or 1).
int drawPlaneBatch(ForestDrawing& drawing, const PlaneBatch& batch);
// Whether drawPlaneBatch draws `batch`: it has quads and pictures, and the
// driver can draw batches.
bool planeBatchDrawable(const ForestDrawing& drawing, const PlaneBatch& batch);

// What drawPlaneBatch binds, held for several draws of one batch (trees
// that differ only in the modelview matrix): the batched plane program, the
// pictures' array on unit 0, the quads' buffer and the alpha test. Leaving
// unbinds them and puts the alpha test back. Only for a batch
// planeBatchDrawable accepts.
class PlaneBatchBinding {
public:
    PlaneBatchBinding(ForestDrawing& drawing, const PlaneBatch& batch);
    ~PlaneBatchBinding();
    PlaneBatchBinding(const PlaneBatchBinding&) = delete;
    PlaneBatchBinding& operator=(const PlaneBatchBinding&) = delete;

    bool holds(const PlaneBatch& batch) const { return batch_ == &batch; }
    // The batch's quads with the current matrices: one draw call.
    int draw() const;

private:
    ForestDrawing& drawing_;
    const PlaneBatch* batch_;
    ScopedCapability cutOut_;
};

struct ForestDrawStats {
    int instances = 0;
    int drawCalls = 0;
};
// The visible instances with their level of detail, nearest first, seen by
// the camera of `view` or from the sun into one shadow map (depth only;
// instances another map held wholly are skipped when `detail` says so).
// Leaves culling off.
ForestDrawStats drawForest(Forest& forest, ForestDrawing& drawing, const FrameView& view, const ForestDetail& detail);
ForestDrawStats drawForest(Forest& forest, ForestDrawing& drawing, const ShadowView& shadow,
                           const ForestDetail& detail);
