// The sea's passes.

#include "scene/oceanPass.h"

#include <algorithm>
#include <cmath>

#include "gl/glObjects.h"
#include "gl/passState.h"
#include "render/mesh.h"
#include "scene/pylonOcclusion.h"

FrameView mirroredView(const FrameView& view, const Ocean& ocean) {
    FrameView mirrored = view;
    mirrored.viewMatrix = view.viewMatrix * ocean.mirrorMatrix;
    mirrored.projectionMatrix = obliqueWaterProjection(view.projectionMatrix, mirrored.viewMatrix, view.worldMatrix,
                                                       waterPlaneCoefficients(ocean.waterMatrix));
    mirrored.frustum = Frustum(identityMatrix4, mirrored.viewMatrix, mirrored.projectionMatrix);
    return mirrored;
}

void drawWater(const FrameView& view, const Ocean& ocean, ShaderProgram& program) {
    loadMatrices(view.projectionMatrix, view.viewMatrix);

    const Matrix4 P = view.projectionMatrix * view.viewMatrix * ocean.waterMatrix;
    program.bind();
    program.setUniform3fv("E", 1, view.cameraPosition.data());
    program.setUniformMatrix4("W", false, ocean.waterMatrix.data());
    program.setUniformMatrix4("W2", false, view.worldMatrix.data());
    program.setUniform1f("t", view.time);
    program.setUniformMatrix4("P", false, P.data());
    program.bindTexture("eM", GL_TEXTURE_2D, ocean.reflectionTexture);
    program.bindTexture("nm", GL_TEXTURE_2D, ocean.waveNormalMap);
    drawTerrainGrid(static_cast<int>(ocean.waterPlane.gridSize), ocean.waterPlane.vertexBuffer,
                    ocean.waterPlane.indexBuffer);
    program.unbind();
}

namespace {

// Adds to `rect` the image of the convex polygon `corners` (world space)
// through `clip` (projection * view), clipped to the view's sides and its
// near plane.
void addPolygon(DeviceRect& rect, const Matrix4& clip, const Vector3* corners, int count) {
    struct Clip {
        float x, y, z, w;
    };
    Clip polygon[16];
    int size = 0;
    const float* m = clip.data();
    for (int k = 0; k < count; ++k) {
        const Vector3& p = corners[k];
        polygon[size++] = {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
                           m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14],
                           m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15]};
    }
    // w + x, w - x, w + y, w - y, w + z: each at least 0 inside.
    const auto side = [](const Clip& c, int plane) {
        switch (plane) {
            case 0:
                return c.w + c.x;
            case 1:
                return c.w - c.x;
            case 2:
                return c.w + c.y;
            case 3:
                return c.w - c.y;
            default:
                return c.w + c.z;
        }
    };
    for (int plane = 0; plane < 5 && size > 0; ++plane) {
        Clip kept[16];
        int keptSize = 0;
        for (int k = 0; k < size; ++k) {
            const Clip& a = polygon[k];
            const Clip& b = polygon[(k + 1) % size];
            const float da = side(a, plane), db = side(b, plane);
            if (da >= 0.0f) kept[keptSize++] = a;
            if ((da >= 0.0f) != (db >= 0.0f)) {
                const float s = da / (da - db);
                kept[keptSize++] = {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z),
                                    a.w + s * (b.w - a.w)};
            }
        }
        std::copy(kept, kept + keptSize, polygon);
        size = keptSize;
    }
    for (int k = 0; k < size; ++k) {
        const Clip& c = polygon[k];
        if (!(c.w > 0.0f)) continue;
        // The clipped points lie on the view's sides; rounding may put them
        // a hair outside.
        rect.x0 = std::min(rect.x0, std::max(c.x / c.w, -1.0f));
        rect.x1 = std::max(rect.x1, std::min(c.x / c.w, 1.0f));
        rect.y0 = std::min(rect.y0, std::max(c.y / c.w, -1.0f));
        rect.y1 = std::max(rect.y1, std::min(c.y / c.w, 1.0f));
    }
}

// The water's rectangle [x0, x1] x [y0, y1] at height z.
void addWaterRectangle(DeviceRect& rect, const Matrix4& clip, float x0, float y0, float x1, float y1, float z) {
    if (x0 >= x1 || y0 >= y1) return;
    const Vector3 corners[4] = {{x0, y0, z}, {x1, y0, z}, {x1, y1, z}, {x0, y1, z}};
    addPolygon(rect, clip, corners, 4);
}

}  // namespace

DeviceRect seaDeviceRect(const FrameView& view, const Ocean& ocean, const Terrain* terrain) {
    DeviceRect rect;
    const Matrix4 clip = view.projectionMatrix * view.viewMatrix;
    const float z = ocean.waterMatrix[14];
    // The plane: twice `half` wide, centred on the water matrix's translation.
    const Terrain& plane = ocean.waterPlane;
    float half = 0.0f;
    for (const TerrainVertex& v : plane.vertices)
        half = std::max({half, std::fabs(v.position.x), std::fabs(v.position.y)});
    const float cx = ocean.waterMatrix[12], cy = ocean.waterMatrix[13];
    const float px0 = cx - half, px1 = cx + half, py0 = cy - half, py1 = cy + half;

    if (!terrain || terrain->blocks.empty() || terrain->vertices.empty()) {
        addWaterRectangle(rect, clip, px0, py0, px1, py1, z);
        return rect;
    }
    // The landscape lies in the scene's world, which places it unturned.
    const Vector3 offset = transformPoint(view.worldMatrix, Vector3(0.0f, 0.0f, 0.0f));
    const Vector3 first = terrain->vertices.front().position + offset;
    const Vector3 last = terrain->vertices.back().position + offset;
    const float tx0 = std::min(first.x, last.x), tx1 = std::max(first.x, last.x);
    const float ty0 = std::min(first.y, last.y), ty1 = std::max(first.y, last.y);

    // Beyond the landscape: the plane around its square, in four strips.
    addWaterRectangle(rect, clip, px0, py0, std::min(px1, tx0), py1, z);
    addWaterRectangle(rect, clip, std::max(px0, tx1), py0, px1, py1, z);
    addWaterRectangle(rect, clip, std::max(px0, tx0), py0, std::min(px1, tx1), std::min(py1, ty0), z);
    addWaterRectangle(rect, clip, std::max(px0, tx0), std::max(py0, ty1), std::min(px1, tx1), py1, z);

    // Over the landscape: the blocks whose ground may lie below the water
    // where the depth buffer tells them apart (its steps grow with the
    // square of the distance; a coarser level of a block moves its surface
    // by up to its error).
    for (const TerrainBlock& block : terrain->blocks) {
        const Vector3 centre = block.centre + offset;
        if (view.frustum.testSphere(Vector4(centre, block.radius)) == kSphereOutside) continue;
        const float far = (centre - view.cameraPosition).length() + block.radius;
        float error = 0.0f;
        for (const TerrainBlock::Coarse& coarse : block.coarse) error = std::max(error, coarse.error);
        const float margin = 64.0f + far * far / 262144.0f + error;
        if (block.low.z + offset.z >= z + margin) continue;
        const Vector3 a = block.low + offset, c = block.high + offset;
        addWaterRectangle(rect, clip, std::max(px0, a.x), std::max(py0, a.y), std::min(px1, c.x), std::min(py1, c.y),
                          z);
    }
    return rect;
}

float seaLookupReach(const FrameView& view, const Ocean& ocean, const DeviceRect& sea) {
    const Vector3& eye = view.cameraPosition;
    const float height = eye.z - ocean.waterMatrix[14];
    if (!(height > 0.0f) || sea.empty()) return 1.0f;
    // The sine of a ray's angle below the horizon, through device point
    // (x, y). The rays within an angle of straight down make a convex cone,
    // so the steepest ray through a rectangle is the one straight down when
    // it passes through it, else one through its edges, where the angle
    // falls away on either side of its least.
    const Matrix4 unproject = inverse(view.projectionMatrix * view.viewMatrix);
    const auto steepness = [&](float x, float y) {
        const float* m = unproject.data();
        const float w = m[3] * x + m[7] * y + m[15];
        const Vector3 p((m[0] * x + m[4] * y + m[12]) / w, (m[1] * x + m[5] * y + m[13]) / w,
                        (m[2] * x + m[6] * y + m[14]) / w);
        const Vector3 d = p - eye;
        return -d.z / d.length();
    };
    const Matrix4 clip = view.projectionMatrix * view.viewMatrix;
    const Vector3 below = eye - Vector3(0.0f, 0.0f, 1.0f);
    const float* c = clip.data();
    const float bw = c[3] * below.x + c[7] * below.y + c[11] * below.z + c[15];
    float steepest = -1.0f;
    if (bw > 0.0f) {
        const float bx = (c[0] * below.x + c[4] * below.y + c[8] * below.z + c[12]) / bw;
        const float by = (c[1] * below.x + c[5] * below.y + c[9] * below.z + c[13]) / bw;
        if (bx >= sea.x0 && bx <= sea.x1 && by >= sea.y0 && by <= sea.y1) steepest = 1.0f;
    }
    const float edges[4][4] = {{sea.x0, sea.y0, sea.x1, sea.y0},
                               {sea.x1, sea.y0, sea.x1, sea.y1},
                               {sea.x1, sea.y1, sea.x0, sea.y1},
                               {sea.x0, sea.y1, sea.x0, sea.y0}};
    for (const auto& e : edges) {
        float a = 0.0f, b = 1.0f;
        const auto at = [&](float t) { return steepness(e[0] + t * (e[2] - e[0]), e[1] + t * (e[3] - e[1])); };
        for (int step = 0; step < 40; ++step) {
            const float t1 = a + (b - a) / 3.0f, t2 = b - (b - a) / 3.0f;
            if (at(t1) < at(t2)) {
                a = t1;
            } else {
                b = t2;
            }
        }
        steepest = std::max({steepest, at(0.0f), at(1.0f), at(0.5f * (a + b))});
    }
    if (!(steepest > 0.0f)) return 1.0f;
    const float nearest = height / std::min(steepest, 1.0f);
    // A little more, for the rounding of the program and of the search.
    return std::min(1.0f, 1.01f / (1.0f + nearest * 0.00025f) + 0.001f);
}

std::array<int, 4> reflectionTexels(const DeviceRect& sea, float reach) {
    if (sea.empty()) return {0, 0, 0, 0};
    // Device coordinates to texture coordinates, widened by the reach of the
    // bent lookups.
    const auto texel = [](float ndc, float widening, bool upper) {
        const float u = std::clamp(ndc * 0.5f + 0.5f + (upper ? widening : -widening), 0.0f, 1.0f);
        const float t = u * static_cast<float>(kReflectionSize);
        const int k = upper ? static_cast<int>(std::ceil(t)) + 2 : static_cast<int>(std::floor(t)) - 2;
        return std::clamp(k, 0, kReflectionSize);
    };
    const int x0 = texel(sea.x0, 0.06f * reach, false), x1 = texel(sea.x1, 0.06f * reach, true);
    const int y0 = texel(sea.y0, 0.3f * reach, false), y1 = texel(sea.y1, 0.3f * reach, true);
    return {x0, y0, x1 - x0, y1 - y0};
}

Frustum reflectionFrustum(const Matrix4& projection, const Matrix4& view, const std::array<int, 4>& texels) {
    // Device coordinates of the texels' edges, stretched back to -1 .. 1.
    const float size = static_cast<float>(kReflectionSize);
    const float x0 = 2.0f * static_cast<float>(texels[0]) / size - 1.0f;
    const float x1 = 2.0f * static_cast<float>(texels[0] + texels[2]) / size - 1.0f;
    const float y0 = 2.0f * static_cast<float>(texels[1]) / size - 1.0f;
    const float y1 = 2.0f * static_cast<float>(texels[1] + texels[3]) / size - 1.0f;
    Matrix4 narrow;
    narrow[0] = 2.0f / (x1 - x0);
    narrow[12] = -(x0 + x1) / (x1 - x0);
    narrow[5] = 2.0f / (y1 - y0);
    narrow[13] = -(y0 + y1) / (y1 - y0);
    return Frustum(identityMatrix4, view, narrow * projection);
}

void SeaOcclusion::ask(const FrameView& view, const Ocean& ocean, ShaderProgram& program, const DeviceRect& around) {
    asked_ = false;
    around_ = around;
    if (around.empty() || !beginBoxQueries(view)) return;
    endBoxQueries();
    glGetIntegerv(GL_VIEWPORT, viewport_);
    // The window pixels around `around`, one more on every side.
    const auto toWindow = [](float ndc, GLint origin, GLint size, bool upper) {
        const double w = static_cast<double>(origin) + (static_cast<double>(ndc) * 0.5 + 0.5) * size;
        const GLint k = upper ? static_cast<GLint>(std::ceil(w)) + 1 : static_cast<GLint>(std::floor(w)) - 1;
        return std::clamp(k, origin, origin + size);
    };
    const GLint x0 = toWindow(around.x0, viewport_[0], viewport_[2], false);
    const GLint x1 = toWindow(around.x1, viewport_[0], viewport_[2], true);
    const GLint y0 = toWindow(around.y0, viewport_[1], viewport_[3], false);
    const GLint y1 = toWindow(around.y1, viewport_[1], viewport_[3], true);
    if (x0 >= x1 || y0 >= y1) return;
    if (queries_.size() < 2 * kSeaStrips) makeQueries(2 * kSeaStrips - queries_.size(), queries_);

    ScopedPass pass(occlusionPassState);
    glPushAttrib(GL_SCISSOR_BIT);
    glEnable(GL_SCISSOR_TEST);
    // The plane as the water program places it.
    loadMatrices(view.projectionMatrix, view.viewMatrix);
    const Matrix4 P = view.projectionMatrix * view.viewMatrix * ocean.waterMatrix;
    program.bind();
    program.setUniformMatrix4("W", false, ocean.waterMatrix.data());
    program.setUniformMatrix4("W2", false, view.worldMatrix.data());
    program.setUniformMatrix4("P", false, P.data());
    for (int k = 0; k < 2 * kSeaStrips; ++k) {
        // Columns across the whole height of the rectangle, then rows
        // across its whole width.
        const bool column = k < kSeaStrips;
        const int i = column ? k : k - kSeaStrips;
        const GLint low = column ? x0 : y0, span = column ? x1 - x0 : y1 - y0;
        strips_[k][0] = low + span * i / kSeaStrips;
        strips_[k][1] = low + span * (i + 1) / kSeaStrips;
        if (strips_[k][0] >= strips_[k][1]) continue;
        if (column) {
            glScissor(strips_[k][0], y0, strips_[k][1] - strips_[k][0], y1 - y0);
        } else {
            glScissor(x0, strips_[k][0], x1 - x0, strips_[k][1] - strips_[k][0]);
        }
        glBeginQueryARB(GL_SAMPLES_PASSED_ARB, queries_[static_cast<std::size_t>(k)]);
        drawTerrainGrid(static_cast<int>(ocean.waterPlane.gridSize), ocean.waterPlane.vertexBuffer,
                        ocean.waterPlane.indexBuffer);
        glEndQueryARB(GL_SAMPLES_PASSED_ARB);
    }
    program.unbind();
    glPopAttrib();
    asked_ = true;
}

DeviceRect SeaOcclusion::seaRect() {
    if (!asked_) return around_;
    asked_ = false;
    // The first and last column and row with a pixel of the sea.
    GLint found[2][2] = {{1, 0}, {1, 0}};
    for (int k = 0; k < 2 * kSeaStrips; ++k) {
        if (strips_[k][0] >= strips_[k][1] || queryFoundNothing(queries_[static_cast<std::size_t>(k)])) continue;
        GLint* range = found[k < kSeaStrips ? 0 : 1];
        if (range[0] > range[1]) {
            range[0] = strips_[k][0];
            range[1] = strips_[k][1];
        } else {
            range[0] = std::min(range[0], strips_[k][0]);
            range[1] = std::max(range[1], strips_[k][1]);
        }
    }
    DeviceRect rect;
    if (found[0][0] > found[0][1] || found[1][0] > found[1][1]) return rect;
    // Two pixels wider, should the water program's rounding differ.
    const auto toDevice = [](GLint w, GLint origin, GLint size) {
        return std::clamp(2.0f * static_cast<float>(w - origin) / static_cast<float>(size) - 1.0f, -1.0f, 1.0f);
    };
    rect.x0 = toDevice(found[0][0] - 2, viewport_[0], viewport_[2]);
    rect.x1 = toDevice(found[0][1] + 2, viewport_[0], viewport_[2]);
    rect.y0 = toDevice(found[1][0] - 2, viewport_[1], viewport_[3]);
    rect.y1 = toDevice(found[1][1] + 2, viewport_[1], viewport_[3]);
    return rect;
}
