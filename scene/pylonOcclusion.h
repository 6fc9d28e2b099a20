#pragma once
// Which parts of the resting pylons are hidden by what the frame has drawn
// before them (the forest, the ground). Far pylons behind the trees still
// cost their whole lattice of triangles on the vertex stage, for no pixel.
// Each part's box is drawn, depth-tested but written nowhere, inside an
// occlusion query; a part whose box leaves no pixel cannot leave one itself,
// and is not drawn. The box is drawn so that this holds to the last pixel
// (see occlusionBox): the picture is the same with and without the test.

#include <cstdint>
#include <vector>

#include "gl/extensions.h"
#include "gl/passState.h"
#include "math/matrix.h"
#include "math/vector.h"
#include "render/pylonModel.h"
#include "scene/frameView.h"

struct PylonLine;

// The state the boxes are drawn in: depth-tested as the pylons are, writing
// neither colour nor depth.
inline const PassState occlusionPassState = [] {
    PassState s = defaultPassState.withoutDepthWrite();
    s.colourWrite = false;
    return s;
}();

// The near distance of a perspective projection matrix.
float projectionNearDistance(const Matrix4& projection);

// The box drawn for a part's query, in eye coordinates: `box` placed by
// `modelView`, widened by 1 % of its size and half a unit on every side,
// and each corner moved towards the eye along its own ray, by a fraction
// that brings it at least 16 steps of a 24-bit depth buffer nearer (more
// for farther corners). Its outline on screen stays that of the widened
// box, and wherever a pixel of the part passes the depth test, the box's
// face in front of it passes too. Returns false when a corner comes within
// twice `nearDistance` of the eye or behind it: the near plane may cut such
// a box, which then no longer covers its part, so the part is drawn untested.
bool occlusionBox(const PartBox& box, const Matrix4& modelView, float nearDistance, Vector3 corners[8]);

// The steps every box query takes, shared by the pylons', the town's and
// the birds' tests. beginBoxQueries is false, and sets nothing, when the
// driver has no occlusion queries; otherwise it loads the view's projection
// and an identity modelview (the corners are in eye coordinates) and the
// boxes are drawn from client memory until endBoxQueries.
bool beginBoxQueries(const FrameView& view);
// Draws the box of `corners` (from occlusionBox) inside query `query`.
void drawBoxInQuery(GLuint query, const Vector3 corners[8]);
void endBoxQueries();
// The answer to `query`: true when its box left no pixel. With `wait`
// false it does not wait: an answer the rasterizer has not reached yet
// counts as "something shows", so what the box stands for is drawn and
// hidden in the depth test as if nobody had asked (the same picture).
// Waiting holds this thread until the rasterizer has drawn everything sent
// before the box, which pays where what an answer spares costs this thread
// more than the wait (the birds' skinning, the town's buildings by day).
bool queryFoundNothing(GLuint query, bool wait = true);

// One box asked about the same way, for what is drawn as a whole: a group
// of small objects (the birds) is left out when nothing of its box shows.
class BoxOcclusion {
public:
    // Draws `box`, placed in the world by nothing but the view, inside a
    // query against the depth drawn so far (same pass state and matrices as
    // PylonOcclusion::ask). Asks nothing when the box may be cut by the near
    // plane or the driver has no occlusion queries.
    void ask(const FrameView& view, const PartBox& box);
    // The answer to the last ask (waiting for it): false only when the box
    // left no pixel. True when nothing was asked since the last call.
    bool mayShow();

private:
    std::vector<GLuint> query_;
    bool asked_ = false;
};

class PylonOcclusion {
public:
    // Draws the box of every part of every pylon pylonPalette keeps in the
    // view's frustum and draws with the rest palette, each inside its own
    // query, against the depth drawn so far. Sets the projection and leaves
    // the modelview holding the identity. Needs a pass that writes neither
    // colour nor depth (occlusionPassState). Without occlusion queries (the
    // driver table's fallback) nothing is asked.
    void ask(const FrameView& view, const PylonLine& line);
    // The answers to the last ask, one mask per pylon: bit k set when part k
    // may show. Every bit is set for what was not asked, for an answer the
    // rasterizer has not reached yet (the pylons are drawn in the middle of
    // the frame, while it still works through the ground and the sky, and a
    // part drawn though hidden costs less than waiting), and for every
    // pylon when nothing was asked since the last call.
    const std::uint16_t* partsShown(int pylonCount);

private:
    std::vector<GLuint> queries_;  // one per part of every pylon
    std::vector<int> asked_;       // pylon * kPylonPartCount + part, of the last ask
    std::vector<std::uint16_t> shown_;
};
