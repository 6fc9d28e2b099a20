#pragma once
// The sun's shadows: five nested shadow maps, all seen from the sun and aimed
// at the camera, each with twice the field of view of the one before (the
// first covers a small area around the camera in fine detail, the last a wide
// one coarsely). For every map the four side faces of its light pyramid are
// kept as triangles; the receiver pass counts them in the stencil buffer to
// darken every point of the landscape once, through the finest map that
// covers it.
//
// Casters (the pylons, the town, the forest) draw their depth into a map
// through a ShadowView; the landscape only receives.

#include <GL/gl.h>

#include <functional>
#include <vector>

#include "gl/oglsl_head.h"
#include "math/frustum.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "scene/frameView.h"

class Terrain;
struct PylonLine;

// Where in a map its casters were drawn: a rectangle in the map's
// normalized device coordinates around the objects that reported
// themselves. The receivers read a map only inside it (no other ground can
// lie in those casters' shadow); while fewer objects reported than the
// casters drew, the whole map counts.
struct ShadowArea {
    int objects = 0;                                     // objects that reported
    float x0 = 1.0f, y0 = 1.0f, x1 = -1.0f, y1 = -1.0f;  // empty while x0 > x1

    // Adds a drawn object inside the sphere (centre, radius) in world space,
    // seen through `projectionView` (the map's projection * light view).
    void addSphere(const Vector4& sphere, const Matrix4& projectionView);
    // Adds one object made of the parts `parts` holds (nothing when empty).
    void addObject(const ShadowArea& parts);
};

// Which casters a map takes: all of them, those that move (while the
// still ones stand in the still casters' map), or only those that stand
// still (into that map).
enum class ShadowLayer { all, moving, still };

// One map as a caster sees it while it draws its depth.
struct ShadowView {
    int map = 0;                       // 0 (finest) .. 4 (widest)
    Matrix4 view;                      // the light view (the same for all five)
    Matrix4 projection;                // the map's projection
    const Frustum* frustum = nullptr;  // of projection * view, in world space
    Vector3 sunPosition;
    Vector3 cameraPosition;
    bool drawTown = true;        // false on the film's first render
    ShadowArea* area = nullptr;  // a caster that draws may report where (addSphere)
    ShadowLayer layer = ShadowLayer::all;
};

// The casters that stand still (the town) seen once from the sun: one map
// around all of them, drawn when the sun or the casters change and read by
// the receivers every frame in place of the five maps' share of them. Its
// taps are spread as far as those of the map whose pyramid the ground lies
// in, so their shadows keep their soft edge.
struct StillShadowMap {
    static constexpr int mapSize = 2048;

    GLuint depthTexture = 0;  // 16-bit depth, compared on lookup
    Matrix4 view;             // from the sun towards the casters
    Matrix4 projection;       // fitted to the casters' spheres
    Frustum frustum;
    Vector3 sunPosition;           // the sun it was drawn for
    std::vector<Vector4> casters;  // the spheres it was drawn for
    bool inUse = false;            // holds the still casters of this frame
    int renders = 0;               // times it was drawn
};

// A line in space: a point on it and a unit direction.
struct Line3 {
    Vector3 point;
    Vector3 direction;
};

struct ShadowMaps {
    static constexpr int mapCount = 5;
    static constexpr int mapSize = 1024;
    static constexpr int volumeVertexCount = 24;
    static constexpr float nearPlane = 1395097.0f;   // the sun's distance - 20000
    static constexpr float farPlane = 1435097.0f;    // the sun's distance + 20000
    static constexpr float sideLength = 1500000.0f;  // length of the pyramid edges

    GLuint framebuffer = 0;               // depth only: no colour buffer
    GLuint depthTextures[mapCount] = {};  // 16-bit depth, compared on lookup
    Matrix4 projections[mapCount];
    Matrix4 views[mapCount];
    std::vector<Vector3> volumes[mapCount];  // 24 vertices each once built, empty before
    bool enabled = false;                    // casters are drawn only when set
    Frustum frusta[mapCount];
    int castersDrawn[mapCount] = {};  // objects drawn into each map by the last render
    bool holdsClear[mapCount] = {};   // the map holds the cleared depth only (no clear needed)
    ShadowArea areas[mapCount];       // where the last render's casters lie in each map
    bool areaKnown[mapCount] = {};    // every object drawn into the map reported its place
    StillShadowMap still;

    // Field of view of map i in degrees: 0.11 * 2^i.
    static float fieldOfView(int map);
    // How far inside map i's frustum a caster must lie to be left out of the
    // wider maps without changing a pixel: four texels of map i + 1 at the
    // far plane, more than the receivers' filter taps (0.7 texel, each
    // filtered over 2 x 2 texels) reach from outside map i into it.
    static float insideMargin(int map);
};

// The line where two planes (a, b, c, d: ax + by + cz + d = 0) meet: false
// when their normals are nearly parallel (|dot| > 0.99).
bool planeIntersection(const Vector4& a, const Vector4& b, Line3& line);

// The light's view from the sun towards the camera; its up vector is z, or x
// when the light falls nearly straight down or up (|L.z| > 0.9).
Vector3 shadowUpVector(const Vector3& sunPosition, const Vector3& cameraPosition);
Matrix4 shadowLightView(const Vector3& sunPosition, const Vector3& cameraPosition);

// The side faces of a map's light pyramid: eight triangles, the apex at the
// sun, edges of sideLength along the frustum's four side edges. Keeps the
// triangles' winding so that seen from inside the pyramid they face away
// (they are back faces to a camera inside). False, and `out` untouched, when
// two side planes meet in no line.
bool buildShadowVolume(const Frustum& frustum, const Vector3& lightDirection, const Vector3& sunPosition,
                       Vector3 out[ShadowMaps::volumeVertexCount]);

// Views, projections, frusta and volumes of all five maps for the sun and
// the camera; no GL call.
void updateShadowGeometry(ShadowMaps& maps, const Vector3& sunPosition, const Vector3& cameraPosition);

// The framebuffer and the five depth textures (the loading stage); enabled.
void createShadowMaps(ShadowMaps& maps);

// The frustum of the part of map `map` that its casters' shadows and the
// receivers' filter can reach: the map's own frustum, or, when the casters
// reported where they lie, the one narrowed to that rectangle and a margin.
Frustum receiverFrustum(const ShadowMaps& maps, int map);

// Renders all five maps: geometry first, then per map its depth cleared and,
// when enabled, the casters drawn through `drawCasters` (which returns the
// number of objects it drew). A map that nothing was drawn into since its
// last clear is not cleared again. Keeps the caller's viewport and leaves the
// default pass state behind.
using ShadowCasters = std::function<int(const ShadowView&)>;

// The still casters' map for the sun and the casters' world-space spheres
// `stillCasters` (none: the map is not used and the five maps take every
// caster). Drawn, through `drawCasters` with the layer `still`, only when
// the sun or the spheres differ from the last time; true when it was drawn.
// Keeps the caller's viewport and framebuffer.
bool renderStillShadowMap(ShadowMaps& maps, const Vector3& sunPosition, const std::vector<Vector4>& stillCasters,
                          const ShadowCasters& drawCasters);

// While the still map is in use the five maps take the moving casters only.
void renderShadowMaps(ShadowMaps& maps, const Vector3& sunPosition, const Vector3& cameraPosition, bool drawTown,
                      const ShadowCasters& drawCasters);

// The pylons as casters, depth only: each pylon not yet flagged whose
// bounding sphere meets the map is drawn; one wholly inside it is flagged and
// drawn into no wider map. `inside` holds one flag per pylon and is cleared on
// map 0. Returns the number of pylons drawn. The program skins with "B"/"W".
int drawPylonShadowDepth(const ShadowView& shadow, const PylonLine& line, ShaderProgram& depthProgram,
                         std::vector<unsigned char>& inside);

// The receivers' programs: through one of the five maps; through the still
// casters' map alone; through both.
struct ShadowReceiverPrograms {
    ShaderProgram* map = nullptr;
    ShaderProgram* still = nullptr;
    ShaderProgram* both = nullptr;
};

// The receiver pass: after the landscape and the pylons are drawn, and with
// a stencil buffer cleared to 0, darkens the landscape where the maps find
// shadow (the picture is multiplied by the program's alpha). Does nothing
// before the volumes exist; reads no map that no caster was drawn into.
// Leaves the default pass state behind.
void drawShadowReceivers(const ShadowMaps& maps, const FrameView& view, const Terrain& terrain,
                         const ShadowReceiverPrograms& programs);
