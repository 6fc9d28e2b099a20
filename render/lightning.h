#pragma once
// Lightning bolts: a random tree of straight segments grown downwards from a
// point in the sky until it reaches the ground, with occasional side branches.
// A bolt is drawn twice: as a chain of thin tubes (one instance of a small tube
// mesh per segment, stretched between the segment's ends by the core program)
// and as additive camera-facing glow sprites spaced along its path.

#include <cstdint>
#include <memory>
#include <vector>

#include "gl/oglsl_head.h"
#include "math/frustum.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "render/mesh.h"

// One segment of a bolt. A node owns the rest of its branch (`next`) and the
// side branch that starts at its end (`branch`); `parent` is the node before it.
struct BoltNode {
    BoltNode* parent = nullptr;
    std::unique_ptr<BoltNode> next;
    std::unique_ptr<BoltNode> branch;
    Vector3 segment;      // offset from this segment's start to its end
    float weight = 0.0f;  // relative thickness and brightness

    explicit BoltNode(BoltNode* parent_ = nullptr) : parent(parent_) {}
    BoltNode(const BoltNode&) = delete;
    BoltNode& operator=(const BoltNode&) = delete;
    // Chains run to several hundred nodes: unlink them in a loop rather than
    // letting the destructors recurse down the whole chain.
    ~BoltNode() { releaseChildren(); }

    // Frees everything below this node and clears both links.
    void releaseChildren();
};

struct BoltParameters {
    float bendMean = 0.179f;     // mean turn between consecutive segments (radians)
    float bendDeviation = 0.1f;  // its spread
    float lengthMin = 18.0f;     // segment length range
    float lengthMax = 45.0f;
    float branchAngleMin = 0.18f;  // angle of a side branch against the segment before it
    float branchAngleMax = 0.75f;
    std::int32_t branchSegmentsMin = 21;  // segment count of a side branch
    std::int32_t branchSegmentsMax = 43;
    float branchWeightMin = 0.45f;  // weight of a branch relative to the segment it leaves
    float branchWeightMax = 0.6f;
    float branchProbability = 0.012f;  // chance per segment that a branch starts
};

// Grows a chain from `node` downwards: one segment per step until the chain has
// used up `heightLeft` (it ends on the segment that crosses it) or, when
// segmentsLeft is not -1 (unlimited), after that many segments. Draws from the
// process-wide generator in a fixed order, so the shape is a function of the
// generator state at the call.
void growBolt(BoltNode* node, const BoltParameters& parameters, float heightLeft, Vector3 direction, int segmentsLeft,
              float weight);

// Records up to `count` points along the main chain (the `next` links only),
// `spacing` units of path length apart, starting `startDistance` into the path.
// Forward the points fill `out` from the first slot at segment starts; from the
// end they fill `out` from the last slot downwards at segment ends. Slots not
// reached keep their contents.
void samplePoints(bool fromEnd, const BoltNode* root, const Vector3& origin, float spacing, Vector3* out, int count,
                  float startDistance);

// The lower end of the main chain that starts at `origin`.
Vector3 boltEnd(const BoltNode* root, const Vector3& origin);

// ---------------------------------------------------------------------------
// Drawing

// A tube of radius 1 around the z axis from z = 0 to z = 1 in the 32-byte
// lit-textured layout: capped prism of `sides` sides cut into `segments` rings.
struct TubeMesh {
    std::uint32_t buffer = 0;     // GL vertex buffer
    std::vector<float> vertices;  // 8 floats per vertex: position, normal, texcoord
    std::int32_t segments = 0;
    std::int32_t sides = 0;
    std::int32_t vertexCount = 0;
};

// Fills the vertex array (sides * (segments + 1) * 6 vertices: bottom cap, top
// cap, then the sides ring by ring). The GL buffer is made by uploadTubeMesh.
void buildTubeVertices(TubeMesh& mesh, int segments, int sides);
// buildTubeVertices, then a static vertex buffer with the vertices.
void makeTubeMesh(TubeMesh& mesh, int segments, int sides);

// Camera-facing additive sprites: the strike's glow and the town's lights.
struct GlowState {
    Vector3 position;
    float size[2] = {0.0f, 0.0f};  // billboard width and height
    float colourScale = 1.0f;
    std::uint32_t texture = 0;  // 128 x 128 glow texture
    ShaderProgram program;      // built from "glow.vert" / "glow.frag"

    // Opens sprites of `size` x `size` facing the camera of `viewMatrix`:
    // additive, without depth writes; the program bound with the sprite size,
    // the state's position, colour scale and texture, the camera's axes, and
    // `quad` as the sprite's corners. Each sprite then sets "p" (and "s",
    // "c" where they change) and draws. endSprites closes them.
    ShaderProgram& beginSprites(const Matrix4& viewMatrix, float spriteSize, const QuadVertex* quad = UnitQuad);
    void endSprites();
};

// The camera's right and up axes, the first two rows of the view rotation:
// the glow programs' "v".
void glowCameraAxes(const Matrix4& viewMatrix, float axes[6]);

constexpr int kGlowTextureSize = 128;
// Texel values of the glow texture, row by row (one byte, written to all four
// channels): a smooth bump falling to 0 at the unit circle.
std::vector<std::uint8_t> glowTexels();
// Creates the 128 x 128 RGBA8 glow texture (linear filters, clamp to edge).
std::uint32_t makeGlowTexture();

// The process-wide program the bolt segments are drawn with ("bolt_core"):
// it places the unit tube between "P"[0] and "P"[1] with radii "t". Built with
// the other programs while loading; the glow program lives in the GlowState.
ShaderProgram& boltCoreProgram();

// The tube mesh the bolt segments are drawn with (made by the lightning stage).
TubeMesh& boltTubeMesh();

// Every segment as a tube, `width` * weight thick. With a frustum (in the
// bolt's coordinates), segments wholly outside it are not drawn.
void drawBoltCores(const BoltNode* root, const Vector3& origin, float width, const Frustum* frustum = nullptr);
// One glow sprite every `size` units of path length, starting `startLength`
// into the path, coloured intensity * weight. Additive, without depth writes.
// With a frustum, sprites wholly outside it are not drawn.
void drawBoltGlow(const Matrix4& viewMatrix, const BoltNode* root, const Vector3& origin, float size, GlowState& glow,
                  float intensity, float startLength, const Frustum* frustum = nullptr);
