#pragma once
// Plane approximations: three mutually perpendicular quads per tree part,
// each standing in for the whole subtree below the part when the tree is far
// away. This is their geometry: where each plane stands, which way it faces
// and the quad it is drawn as. The picture each quad carries is captured
// from the subtree with an orthographic camera while loading and kept beside
// the tree (scene/forestPass.h), found by the plane's `picture` index.

#include <array>
#include <cstdint>
#include <vector>

#include "forest/payloadNode.h"
#include "math/matrix.h"
#include "render/vertexLayouts.h"

struct PlaneApproximation {
    std::array<QuadVertex, 4> quad{};  // triangle-strip order
    int size = 64;                     // the picture's width and height in texels (128 as made)
    Vector3 center, direction, up, right;
    float distance = 100.0f;    // the capture camera's reach
    float extent = 0.0f;        // the subtree's extent measure
    std::uint32_t picture = 0;  // index of the plane's picture beside the tree
};

// The centre, axes and quad of a plane through `c` facing `d`.
void setupPlane(PlaneApproximation& plane, const Vector3& c, const Vector3& d, float r, float distance, int size);

// The capture camera of a plane: it stands at the centre and looks along the
// direction, orthographic over the plane's square.
Matrix4 planeViewMatrix(const PlaneApproximation& plane);
Matrix4 planeProjectionMatrix(const PlaneApproximation& plane);

// Creates the three planes of every part at depth `level` below `part`
// (which sits at `depth`); parts that have planes already are left alone.
// Each new plane takes the next picture index from `pictureCount`.
void makePlaneApproximations(TreePartNode& part, int level, int depth, std::uint32_t& pictureCount);

// Visits the planes of every part at depth `level` below `part` (at
// `depth`), three per part, in the order they are drawn.
template <typename F>
void forEachPlaneAt(const TreePartNode& part, int level, int depth, F&& f);

// One vertex of a level's planes drawn in one batch: position, texture
// coordinate and the layer of the quad's picture.
struct PlaneBatchVertex {
    Vector3 position;
    float u = 0.0f, v = 0.0f, layer = 0.0f;
};
static_assert(sizeof(PlaneBatchVertex) == 24, "plane batch layout");

// The planes of one level as triangles (six vertices per quad, the strip
// q0 q1 q2 q3 as its two triangles), quad q on layer q; `pictures` receives
// the picture index of every quad in the same order.
std::vector<PlaneBatchVertex> planeBatchVertices(const TreePartNode& tree, int level,
                                                 std::vector<std::uint32_t>& pictures);

template <typename F>
void forEachPlaneAt(const TreePartNode& part, int level, int depth, F&& f) {
    if (depth == level) {
        if (!part.planes) return;
        for (int i = 0; i < 3; ++i) f(part.planes[i]);
        return;
    }
    forEachChild(part, [&](const TreePartNode& child) { forEachPlaneAt(child, level, depth + 1, f); });
}
