#pragma once
// The landscape scene's drawing passes: the terrain, the row of power pylons
// and the sky (lower dome, upper dome and the cloud slices). Each binds its
// program, sets its uniforms by name, binds its textures and draws, from the
// frame's view and the state of its own scene.

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "gl/oglsl_head.h"
#include "gl/passState.h"
#include "landscape/skyDome.h"
#include "landscape/skyState.h"
#include "math/frustum.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "render/mesh.h"
#include "render/pylonModel.h"
#include "render/renderTarget.h"
#include "scene/frameView.h"

class Terrain;

struct TerrainTextures {
    GLuint groundTexture = 0;  // "t1"
    GLuint bumpTexture = 0;    // "bump"
    GLuint noiseVolume = 0;    // "N", 3D
    GLuint shadowDepth = 0;    // "dm": depth texture of the finest shadow map
};

// The terrain's blocks a pass needs, as (index count, first index) pairs of
// its block index buffer, nearest `eye` first: those whose bounding spheres
// (moved by `world`) meet every plane of `frustum` and, when given, the four
// side planes of `sides` (a shadow map's light frustum), and that do not lie
// wholly inside the four side planes of `within` (a finer map's light
// frustum, whose ground a pass reads through that map) by `withinMargin`.
// Empty for a terrain without blocks.
// With a `detailScale` (FrameView), each block is drawn at the coarsest of
// its levels (TerrainBlock::coarse) whose surface misses the vertices it
// leaves out by less than kTerrainCoarsePixels on screen, seen from the
// block's nearest point. Passes that draw the same ground again over the
// picture (depth test equal) must give the same scale.
std::vector<std::uint32_t> visibleTerrainRuns(const Terrain& terrain, const Matrix4& world, const Frustum& frustum,
                                              const Vector3& eye, const Frustum* sides = nullptr,
                                              const Frustum* within = nullptr, float withinMargin = 0.0f,
                                              float detailScale = 0.0f);
// A far block at a coarser level moves the ground by less than this many
// pixels: too little to see, and it spares the vertex work and the
// rasterizer's many tiny triangles of the blocks far away. (Half a pixel
// moved the far shores, where the flat ground meets the sea, visibly.)
constexpr float kTerrainCoarsePixels = 0.25f;
// Draws the terrain's triangles in the runs of visibleTerrainRuns, or the
// whole grid when the terrain has no blocks. With `parts` above 1 the runs
// go in that many groups of about the same number of indices, in order, and
// each group is handed to the rasterizer (glFlush) before the next is sent:
// the same triangles in the same order.
void drawTerrainRuns(const Terrain& terrain, const std::vector<std::uint32_t>& runs, int parts = 1);
// The landscape pass sends its blocks, nearest first, in groups: one for
// every kTerrainPartIndices of their indices, at most kTerrainDrawParts.
// The near blocks cover most of the picture; handed over early, they keep
// the rasterizer's threads busy while this thread transforms the far
// blocks' vertices and sorts their triangles into tiles, instead of leaving
// them idle until the whole ground is sent. A small ground goes whole: each
// group costs the rasterizer a scene of its own.
constexpr int kTerrainDrawParts = 4;
constexpr std::uint32_t kTerrainPartIndices = 16384;
int terrainDrawParts(const std::vector<std::uint32_t>& runs);

// The state the landscape's grids (and the sea's plane, which winds the same
// way) are drawn in: their triangles wind clockwise seen from above, so
// culling front faces keeps their upper side.
inline const PassState terrainPassState = defaultPassState.withCulling(GL_FRONT);

// The landscape with its ground textures, shadow mask, cloud shade and
// lightning. Sets the fixed-function matrices (modelview = view * world).
int drawTerrain(const FrameView& view, const SkyState& sky, const Terrain& terrain, ShaderProgram& program,
                const TerrainTextures& textures);

// The pylon line: every pylon shares the eleven part meshes and is placed by
// its own matrix; the falling one is skinned by the animated palette.
struct PylonLine {
    Mesh pylonParts[11];                 // the parts of one pylon model
    Vector3 pylonBoundCentre;            // centre of all pylon vertices
    float pylonBoundRadius = 0.0f;       // largest distance of a vertex from it
    PartBox partBoxes[11] = {};          // each part's bounds, at rest
    int pylonCount = 0;                  // 10
    int fallingPylon = 0;                // 7: the pylon that is animated
    std::vector<Matrix4> pylonMatrices;  // placement of each pylon
    Vector3 cableMounts[10] = {};        // where the ten cables hang, in pylon coordinates
    Matrix4 bonePaletteAnimated[8];      // skinning palette of the falling pylon
    Matrix4 bonePaletteRest[8];          // eight identities, for every other pylon
    bool otherPylonsVisible = true;      // pylons other than the falling one are drawn
};

// The palette pylon j is drawn with, or nullptr when it is skipped: hidden
// (only the falling pylon is shown) or, given a frustum, outside it.
const Matrix4* pylonPalette(const PylonLine& line, int j, const Frustum* frustum);

// Draws every pylon pylonPalette keeps. The modelview must hold the view.
// Given `restProgram` (pylonRest.vert with pylon.frag), the pylons whose
// palette holds identities are drawn with it, without the skinning blend.
// Given `partsShown` (one mask per pylon, bit k for part k), only the parts
// whose bit is set are drawn, and a pylon with none is skipped whole.
int drawPylons(const FrameView& view, const PylonLine& line, ShaderProgram& program, const Frustum* frustum,
               ShaderProgram* restProgram = nullptr, const std::uint16_t* partsShown = nullptr);
// A pylon shorter on screen than this share of the picture's height is
// drawn without its crossed struts: they are a fifth of a unit thick, and
// from that far off they only sprinkle single pixels over the frames and
// legs, at the cost of more than half the pylon's triangles.
constexpr float kStrutlessPylonHeight = 1.0f / 24.0f;
// Whether pylon j, placed with `palette`, is that small in the frame.
bool pylonDrawnWithoutStruts(const FrameView& frame, const PylonLine& line, int j, const Matrix4* palette);
// True when all eight matrices of the palette are identities.
bool paletteIsRest(const Matrix4* palette);

// One corner of the cloud layer: 60 bytes, as the sky pass reads them.
struct CloudVertex {
    Vector3 position;
    Vector3 normal;
    Vector3 tangent;
    Vector3 bitangent;
    Vector3 texCoord;
};
static_assert(sizeof(CloudVertex) == 60, "cloud layer vertices are 60 bytes");

struct SkyGeometry {
    TriangleSoup domeTriangles;         // the whole sky sphere
    TriangleSoup upperDome, lowerDome;  // its triangles above z = 50000 and z = -20000,
                                        // the lower ones sorted by their lowest corner
    CloudVertex cloudLayer[4] = {};     // the four corners of the near square of the cloud layer
    float cloudLayerExtent = 0.0f;      // half its width
    Vector3 cloudRing[10] = {};         // strip around it out to the layer's edge, inner corner first
    float cloudRingExtent = 0.0f;       // half the width of the whole layer
    GLuint randomTexture = 0;           // 2048 x 2048 random floats
    GLuint noiseVolume = 0;             // 3D noise of the clouds
    GLuint cloudPlanes[12] = {};        // its red, green and blue channels as 2D planes (landscape/cloudNoise.h)
};

struct SkyPrograms {
    ShaderProgram* sky = nullptr;
    ShaderProgram* lowerDome = nullptr;
    ShaderProgram* cloud = nullptr;
    ShaderProgram* cloudFar = nullptr;  // the ring, without the finest octave; the near program when null
};

// The cloud slices drawn at a fraction of the picture's resolution: they are
// soft, and at full resolution their fifteen layers cost more than the rest
// of the sky. The slices accumulate front to back (slice 0 first, each under
// the ones before) into `target`, cleared to nothing, as premultiplied colour
// and coverage; the composite program then lays the target, filtered up,
// over the domes wherever the depth is still clear, that is where no
// ground, pylon or anything else of the scene so far stands in front of the
// sky. The result is the slices blended one over another, top first, as at
// full resolution.
struct CloudTarget {
    int divisor = 4;                     // each side of the picture divided by this
    RenderTarget target;                 // made (and remade) at the picture's size / divisor
    ShaderProgram* composite = nullptr;  // cloudComposite: draws "t" at the far plane
    bool drawn = false;                  // drawCloudTarget ran since the last composite
};

// Shade and lift of cloud slice k (0..14) for a terrain cloud shade.
float cloudSliceShade(float terrainCloudShade, int k);
float cloudSliceOffset(int k);

// Lower dome, upper dome, then the cloud slices when the sky asks for them:
// into `clouds` and composited when it is given (with its composite program),
// else straight into the picture at full resolution.
// Seen straight (not in a mirror), the lower dome is drawn only below the
// eye: above it the opaque upper dome hides it.
// With `clouds` already drawn (drawCloudTarget) the composite uses them as
// they are; otherwise the slices are drawn into the target first.
void drawSky(const FrameView& view, const SkyState& sky, const SkyGeometry& geometry, const SkyPrograms& programs,
             bool mirrored = false, CloudTarget* clouds = nullptr);
// The cloud slices into `clouds`' target, sized from the viewport (the
// picture's band), as drawSky would draw them, ahead of the sky: the driver
// can draw them while the frame's first passes are sent, and the sky's
// composite then finds them finished instead of waiting for them behind
// everything sent before. Binds the framebuffer bound before again. Nothing
// is drawn while the sky casts no cloud shadows or without a composite.
void drawCloudTarget(const FrameView& view, const SkyState& sky, const SkyGeometry& geometry,
                     const SkyPrograms& programs, CloudTarget& clouds);
