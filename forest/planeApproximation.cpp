#include "forest/planeApproximation.h"

#include <algorithm>
#include <cmath>

#include "forest/forest.h"
#include "forest/payloadNode.h"
#include "render/mesh.h"

PlaneApproximation::~PlaneApproximation() {
    if (texture) glDeleteTextures(1, &texture);
    if (quadBuffer) glDeleteBuffersARB(1, &quadBuffer);
}

void setupPlane(PlaneApproximation& plane, const Vector3& c, const Vector3& d, float r, float distance, int size) {
    plane.center = c;
    plane.direction = d.normalized();
    plane.extent = r;
    plane.distance = distance;
    plane.size = size;
    Vector3 up(1.0f, 0.0f, 0.0f);
    if (dot(up, plane.direction) > 0.9f) up = Vector3(0.0f, 1.0f, 0.0f);
    plane.up = up - dot(up, plane.direction) * plane.direction;
    plane.right = cross(plane.up, plane.direction);

    // The quad covers exactly the square the capture camera sees, and each
    // corner shows the corner of the capture it lies on: the camera's x axis
    // runs along -right and its y axis along up. Unit axes keep the quad as
    // large as the capture when `up` leans towards the direction.
    const float h = plane.extent * 0.5f;
    const Vector3 u = plane.up.normalized();
    const Vector3 s = plane.right.normalized();
    plane.quad[0] = {c - h * (s - u), 1.0f, 1.0f};
    plane.quad[1] = {c - h * (u + s), 1.0f, 0.0f};
    plane.quad[2] = {c + h * (u + s), 0.0f, 1.0f};
    plane.quad[3] = {c - h * (u - s), 0.0f, 0.0f};

    glGenTextures(1, &plane.texture);
    glBindTexture(GL_TEXTURE_2D, plane.texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);

    glGenBuffersARB(1, &plane.quadBuffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, plane.quadBuffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, sizeof(QuadVertex) * 4, plane.quad.data(), GL_STATIC_DRAW_ARB);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

Matrix4 planeViewMatrix(const PlaneApproximation& plane) {
    return viewTowards(plane.center, plane.center + plane.distance * plane.direction, plane.up);
}

Matrix4 planeProjectionMatrix(const PlaneApproximation& plane) {
    const float h = plane.extent * 0.5f;
    return orthoMatrix(-h, h, -h, h, 0.1f, 2.0f * plane.distance);
}

void beginCapture(PlaneApproximation& plane, Matrix4& view, Matrix4& projection) {
    view = planeViewMatrix(plane);
    projection = planeProjectionMatrix(plane);
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(view.data());
    glMatrixMode(GL_PROJECTION);
    glLoadMatrixf(projection.data());
    glMatrixMode(GL_MODELVIEW);
    glGetIntegerv(GL_VIEWPORT, plane.savedViewport);
    glViewport(0, 0, plane.size, plane.size);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    // Only the captured square is cleared: the rest of the frame buffer is
    // not read, and clearing all of it for every capture costs more than
    // drawing a small subtree.
    glScissor(0, 0, plane.size, plane.size);
    glEnable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
}

namespace {

// Sums of the subtree: branch points and leaf origins, leaf normals.
void gatherCentre(const TreePartNode& node, Vector3& sum, int& count, Vector3& normalSum) {
    const TreePart& p = node.part;
    if (p.kind == 0) {
        for (const Vector3& point : p.points) {
            sum += point;
            ++count;
        }
    } else if (!p.points.empty()) {
        sum += p.points[0];
        ++count;
        normalSum += p.normal;
    }
    forEachChild(node, [&](const TreePartNode& child) { gatherCentre(child, sum, count, normalSum); });
}

float subtreeExtent(const TreePartNode& node, const Vector3& c) {
    float r = 0.0f;
    const TreePart& p = node.part;
    if (p.kind == 0) {
        for (const Vector3& point : p.points) r = std::max(r, (point - c).length());
    } else if (p.points.size() >= 4) {
        const float o = (p.points[0] - c).lengthSquared();
        r = std::max(r, std::sqrt(o));
        r = std::max(r, std::sqrt(p.points[1].lengthSquared() + p.points[2].lengthSquared() +
                                  p.points[3].lengthSquared() + o));
    }
    forEachChild(node, [&](const TreePartNode& child) { r = std::max(r, subtreeExtent(child, c)); });
    return r;
}

void makePlanes(TreePartNode& part, const Vector3& sunPosition) {
    part.planes.reset(new PlaneApproximation[3]);
    Vector3 sum, normalSum;
    int count = 0;
    gatherCentre(part, sum, count, normalSum);
    const Vector3 c = count ? sum * (1.0f / static_cast<float>(count)) : Vector3();
    const Vector3 N = normalSum.normalized();
    Vector3 e;
    if (part.part.points.size() >= 2) e = (part.part.points[1] - part.part.points[0]).normalized();
    const Vector3 dirs[3] = {N, cross(e, N), cross(cross(e, N), N)};
    const float r = subtreeExtent(part, c);
    for (int i = 0; i < 3; ++i) {
        PlaneApproximation& plane = part.planes[i];
        setupPlane(plane, c, dirs[i], r, 100.0f, 128);
        Matrix4 view, projection;
        beginCapture(plane, view, projection);
        // Nothing outside the captured square is read: the scissor keeps
        // the rasterizer from filling it.
        glScissor(0, 0, plane.size, plane.size);
        glEnable(GL_SCISSOR_TEST);
        // The tube walls facing away from the capture camera are skipped:
        // the near walls hide them, except where a tube's open end shows its
        // inside (a few texels), and the bark program runs half as often.
        drawTreeBranches(part, sunPosition, identityMatrix4, -1, 0, true);
        drawTreeLeaves(part, sunPosition, identityMatrix4, -1, 0);
        captureToTexture(plane);
        glDisable(GL_SCISSOR_TEST);
    }
    glBindTexture(GL_TEXTURE_2D, 0);
    glDisable(GL_TEXTURE_2D);
}

}  // namespace

void makePlaneApproximations(TreePartNode& part, const Vector3& sunPosition, int level, int depth) {
    if ((level >= 0 && depth != level) || part.planes) {
        forEachChild(part, [&](TreePartNode& child) { makePlaneApproximations(child, sunPosition, level, depth + 1); });
        return;
    }
    makePlanes(part, sunPosition);
    if (level >= 0) return;
    forEachChild(part, [&](TreePartNode& child) { makePlaneApproximations(child, sunPosition, level, depth + 1); });
}

int drawPlaneApproximations(TreePartNode& part, ShaderProgram& program, int level, int depth) {
    return drawPlaneApproximations(part, program, program.uniformLocation("t"), level, depth);
}

int drawPlaneApproximations(TreePartNode& part, ShaderProgram& program, GLint samplerLocation, int level, int depth) {
    if (depth == level) {
        if (!part.planes) return 0;
        for (int i = 0; i < 3; ++i) {
            drawPlaneQuad(part.planes[i].texture, part.planes[i].quadBuffer, program, samplerLocation);
        }
        return 3;
    }
    int drawn = 0;
    forEachChild(part, [&](TreePartNode& child) {
        drawn += drawPlaneApproximations(child, program, samplerLocation, level, depth + 1);
    });
    return drawn;
}
