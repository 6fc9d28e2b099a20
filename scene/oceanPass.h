#pragma once
// The sea's drawing: the view the reflection is drawn with, and the water
// surface itself.

#include <array>
#include <cstdint>
#include <vector>

#include "gl/oglsl_head.h"
#include "landscape/ocean.h"
#include "math/frustum.h"
#include "scene/frameView.h"

// The frame's view mirrored in the water: the view times the mirror matrix,
// and a projection whose near plane lies in the water, so nothing below the
// surface reaches the reflection. The camera position stays the real one.
FrameView mirroredView(const FrameView& view, const Ocean& ocean);

// The water plane with the water program: the reflection on unit 0, the
// wave normal map on unit 1. Sets the fixed-function matrices (modelview =
// view).
void drawWater(const FrameView& view, const Ocean& ocean, ShaderProgram& program);

// A rectangle in a view's normalised device coordinates; empty while x0 > x1.
struct DeviceRect {
    float x0 = 1.0f, y0 = 1.0f, x1 = -1.0f, y1 = -1.0f;
    bool empty() const { return x0 > x1 || y0 > y1; }
};

// Where the sea can show in the picture of `view`: the image of the water
// plane over ground that may lie below it (the blocks of `terrain` whose
// lowest vertex is less than a depth-precision margin above the water;
// elsewhere the ground's surface lies above the water and hides it) and
// beyond the landscape's square, clipped to the view. Without blocks the
// whole plane counts.
DeviceRect seaDeviceRect(const FrameView& view, const Ocean& ocean, const Terrain* terrain);

// The largest factor by which the water program's bent lookups reach out
// for a sea pixel inside `sea` (nonempty): the program shortens them by
// 1 / (1 + d / 4000) for water d from the eye, and no water seen through
// `sea` lies nearer than where the ray steepest below the horizon meets it.
// 1 when that cannot be told (the eye at or below the water).
float seaLookupReach(const FrameView& view, const Ocean& ocean, const DeviceRect& sea);

// The texels (x, y, width, height) of the kReflectionSize square target the
// water program reads for sea pixels inside `sea`: its bent lookups reach
// `reach` (seaLookupReach) times 0.06 of the picture's width and 0.3 of its
// height away, clamped to the target, and the linear filter two texels more.
// Width 0 for an empty `sea`.
std::array<int, 4> reflectionTexels(const DeviceRect& sea, float reach = 1.0f);

// The frustum of `projection` * `view` narrowed to the texels `texels` of
// the reflection target: what lies wholly outside it has no pixel there.
Frustum reflectionFrustum(const Matrix4& projection, const Matrix4& view, const std::array<int, 4>& texels);

// Where the sea shows, asked of the depth the frame has drawn so far: the
// water plane is drawn, depth-tested as the water program draws it and
// written nowhere, into kSeaStrips columns and kSeaStrips rows of a window
// rectangle, each inside an occlusion query. What is drawn after the ground
// only hides more of the sea, so its pixels lie in the columns and rows
// that found any.
inline constexpr int kSeaStrips = 16;
class SeaOcclusion {
public:
    // Asks within the window pixels of `around` (device coordinates of the
    // viewport), with `program` (the water program's vertex stage). Asks
    // nothing for an empty `around` or without occlusion queries.
    void ask(const FrameView& view, const Ocean& ocean, ShaderProgram& program, const DeviceRect& around);
    // The answer to the last ask (waiting for it): the rectangle of the
    // strips that found the sea, two pixels wider, empty when none did;
    // `around` itself when nothing was asked.
    DeviceRect seaRect();

private:
    std::vector<GLuint> queries_;
    GLint strips_[2 * kSeaStrips][2] = {};  // each strip's first and end pixel
    GLint viewport_[4] = {};
    DeviceRect around_;
    bool asked_ = false;
};
