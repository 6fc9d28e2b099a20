#pragma once
// The town's drawing pass: the merged buildings and the streets, lit by the
// sun by day; at night dark walls with lit windows, one large glow over every
// building and two rows of street lights. As the fade value grows the lights
// go out, the farthest from a point near the town's centre first: the
// darkness closes in on that point.

#include <GL/gl.h>

#include <cstdint>
#include <vector>

#include "gl/oglsl_head.h"
#include "math/matrix.h"
#include "scene/frameView.h"
#include "scene/shadowMaps.h"
#include "town/townGenerator.h"

struct GlowState;

// The batched building glows' triangles in a buffer, with the lights that
// burned when they were made: drawn again as they are while the same lights
// burn (the triangles do not depend on the camera).
struct GlowBatchBuffer {
    std::vector<unsigned char> burning;  // per building, when the buffer was filled
    std::vector<unsigned char> scratch;  // this draw's lights, kept to spare allocations
    GLuint buffer = 0;
    GLsizei vertexCount = 0;
    int glows = 0;
};

// A run of consecutive buildings in the merged building mesh, with the box
// and the sphere around all their vertices (town coordinates), so off-screen
// runs are skipped and hidden ones can be asked about.
struct TownChunk {
    std::uint32_t firstIndex = 0;
    std::uint32_t indexCount = 0;
    Vector3 centre;
    float radius = 0.0f;
    Vector3 low, high;
};

// What the pass draws, in the town's own coordinates.
struct TownDrawing {
    const RoadNode* roadRoot = nullptr;       // walked for the street lights
    const BuildingList* buildings = nullptr;  // centre, size and height of each glow
    int streetVertexCount = 0, streetIndexCount = 0;
    int buildingVertexCount = 0, buildingIndexCount = 0;
    GLuint buildingVertexBuffer = 0, buildingIndexBuffer = 0;  // 88-byte layout, 32-bit indices
    GLuint streetVertexBuffer = 0, streetIndexBuffer = 0;      // 32-byte layout, 32-bit indices
    std::vector<TownChunk> buildingChunks;                     // empty: the whole mesh is drawn
    ShaderProgram* buildingProgram = nullptr;
    ShaderProgram* streetProgram = nullptr;
    ShaderProgram* glowBatchProgram = nullptr;  // the building glows in one draw; null: one draw each
    float blockSize = 200.0f;                   // scales the street lights
    Matrix4 townMatrix;                         // places the town on the landscape
    GlowBatchBuffer* glowBuffer = nullptr;      // keeps the batched glows; null: made anew each draw
};

// The chunks of consecutive buildings, `perChunk` buildings each, of the
// building list as mergeBuildingMeshes lays it out (vertices as they are).
std::vector<TownChunk> townChunks(const BuildingList& buildings, int perChunk);

// The runs of the building mesh (pairs of index count, first index, as
// drawMultiSetRuns takes them) to draw into the shadow map `shadow`: the
// chunks that meet its frustum and lay wholly inside no finer map. A chunk
// wholly inside this map, by a margin wider than the receivers' filter
// reaches into the next map, is flagged in `inside` and left out of the wider
// maps: its shadow falls inside this map's light pyramid, which the receivers
// read through this map alone. `inside` holds one flag per chunk and is
// cleared on map 0. Without chunks the whole mesh is one run. Each chunk
// drawn is added to `area` when one is given.
std::vector<std::uint32_t> shadowCasterRuns(const TownDrawing& town, const ShadowView& shadow,
                                            std::vector<unsigned char>& inside, ShadowArea* area = nullptr);

// The building glows are drawn as a polygon around a circle of this radius
// (in halves of the sprite's size): outside it the glow adds nothing.
inline constexpr float kGlowPolygonInnerRadius = 0.705f;

// Which of the town's chunks are hidden by what the frame has drawn before
// (the ground, at night, when the town lies behind a ridge): each chunk's
// box, drawn as the pylons' part boxes are (occlusionBox), inside an
// occlusion query. A chunk whose box leaves no pixel has none to show.
class TownOcclusion {
public:
    // Draws the boxes of the chunks in the view's frustum, each inside its
    // own query. Needs a pass that writes neither colour nor depth
    // (occlusionPassState); sets the projection and the modelview. Without
    // occlusion queries nothing is asked.
    void ask(const FrameView& view, const TownDrawing& town);
    // One flag per chunk from the last ask (waiting for its answers): 0 for
    // a chunk found hidden, 1 otherwise; all 1 when nothing was asked since
    // the last call.
    const unsigned char* chunksShown(std::size_t chunkCount);

private:
    std::vector<GLuint> queries_;  // one per chunk
    std::vector<std::size_t> asked_;
    std::vector<unsigned char> shown_;
};

// The point the town's lights go out around, on the landscape.
inline constexpr float kTownFadeCentreX = 1605.0f, kTownFadeCentreY = 6500.0f;

// Draws the town with fade value `townTime` (lights within about
// 4999.67 - 2000 * townTime of the fade centre burn). Returns the triangles
// of buildings and streets plus 2 per building glow drawn. Expects the
// projection set; leaves the modelview at view * townMatrix, blending off
// and depth writes on.
int renderTown(const TownDrawing& town, const FrameView& view, float townTime, bool byDay, GlowState& glow,
               GLuint randomTexture);
// The two halves of renderTown: the buildings and the streets (opaque, so
// they may come before the ground and the sky they hide), and, at night,
// the lights' glows, blended over everything behind them (after the ground
// and the sky). Each returns its share of renderTown's count and leaves the
// modelview at view * townMatrix.
// `shown`, when given, holds one flag per chunk: chunks flagged 0 are known
// to be hidden and are not drawn. The chunks in view are drawn nearest
// first, so the farther ones' hidden pixels fail the depth test early.
int renderTownSolids(const TownDrawing& town, const FrameView& view, float townTime, bool byDay, GLuint randomTexture,
                     const unsigned char* shown = nullptr);
int renderTownLights(const TownDrawing& town, const FrameView& view, float townTime, GlowState& glow);
