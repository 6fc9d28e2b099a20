#pragma once
// Plane approximations: three mutually perpendicular textured quads per tree
// part, each carrying a picture of the whole subtree below the part, drawn in
// place of that subtree when the tree is far away. Captured once while
// loading with an orthographic camera into the lower-left corner of the
// frame buffer and copied into a 128 x 128 texture.

#include <array>

#include "gl/extensions.h"
#include "math/matrix.h"
#include "render/renderTarget.h"
#include "render/vertexLayouts.h"

class ShaderProgram;
class TreePartNode;

struct PlaneApproximation : CaptureTarget {
    PlaneApproximation() { size = 64; }
    // Deletes the texture and the quad buffer.
    ~PlaneApproximation();
    PlaneApproximation(const PlaneApproximation&) = delete;
    PlaneApproximation& operator=(const PlaneApproximation&) = delete;

    std::array<QuadVertex, 4> quad{};  // triangle-strip order
    Vector3 center, direction, up, right;
    float distance = 100.0f;           // the capture camera's reach
    float extent = 0.0f;               // the subtree's extent measure
    GLuint quadBuffer = 0;
};

// The quad, texture and quad buffer of a plane through `c` facing `d`.
void setupPlane(PlaneApproximation& plane, const Vector3& c, const Vector3& d, float r, float distance, int size);
// Starts the capture: loads the plane's view and orthographic projection,
// saves the viewport, sets it to the texture's square and clears it.
void beginCapture(PlaneApproximation& plane, Matrix4& view, Matrix4& projection);

// Creates the three planes of every part at depth `level` below `part`
// (which sits at `depth`); parts that have planes already are left alone.
void makePlaneApproximations(TreePartNode& part, const Vector3& sunPosition, int level, int depth);
// Draws the planes of every part at depth `level`; the caller has bound the
// plane program. Returns the number of quads drawn.
int drawPlaneApproximations(TreePartNode& part, ShaderProgram& program, int level, int depth);
// The same with the program's sampler "t" looked up beforehand.
int drawPlaneApproximations(TreePartNode& part, ShaderProgram& program, GLint samplerLocation, int level, int depth);

// The capture camera's view and projection of a plane, without GL.
Matrix4 planeViewMatrix(const PlaneApproximation& plane);
Matrix4 planeProjectionMatrix(const PlaneApproximation& plane);
