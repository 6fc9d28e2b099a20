/*
 * Runs the box occlusion queries behind both the pylons' per-part test and the single-box test.
 * beginBoxQueries loads the projection with an identity modelview and unbinds the buffers, so
 * drawBoxInQuery can feed eye-space corners straight from client memory; endBoxQueries switches
 * the vertex array off again. occlusionBox builds each box's eight eye-space corners.
 * PylonOcclusion::ask draws one query per tested part and records its slot, and partsShown later
 * clears the bit of every slot whose query, read without waiting, found no samples. BoxOcclusion
 * asks about one box, and mayShow reads that answer, waiting for it.
 */
#include "scene/pylonOcclusion.h"

#include <algorithm>

#include "gl/driverFeatures.h"
#include "gl/glObjects.h"
#include "scene/landscapePasses.h"

namespace {

// The twelve triangles of a box whose corner i has x from bit 0, y from bit 1
// and z from bit 2 of i.
const GLubyte kBoxTriangles[36] = {0, 1, 3, 0, 3, 2, 4, 6, 7, 4, 7, 5, 0, 4, 5, 0, 5, 1,
                                   2, 3, 7, 2, 7, 6, 0, 2, 6, 0, 6, 4, 1, 5, 7, 1, 7, 3};

// Steps of a 24-bit depth buffer the box is drawn nearer than the part.
constexpr float kDepthSteps = 16.0f;
// One step of a 24-bit depth buffer's 0..1 range, 2^-24. Multiplied by kDepthSteps, it sets how
// far occlusionBox pulls each corner.
constexpr float kDepthStep = 1.0f / 16777216.0f;

// True only when all four entry points are loaded and the driver also names the extension. Any
// missing pointer makes every caller skip its queries.
bool queriesAvailable() {
    return glGenQueriesARB && glBeginQueryARB && glEndQueryARB && glGetQueryObjectuivARB &&
           glFeatureAvailable("GL_ARB_occlusion_query");
}

}  // namespace

bool beginBoxQueries(const FrameView& view) {
    if (!queriesAvailable()) return false;
    // The modelview is the identity because occlusionBox has already put the corners in eye
    // coordinates, so only the projection applies.
    loadMatrices(view.projectionMatrix, Matrix4());
    // With no buffer bound, the vertex pointer and the index array in drawBoxInQuery address
    // client memory rather than offsets into a buffer.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glBindBufferARB(GL_ELEMENT_ARRAY_BUFFER_ARB, 0);
    glEnableClientState(GL_VERTEX_ARRAY);
    return true;
}

void drawBoxInQuery(GLuint query, const Vector3 corners[8]) {
    // A stride of sizeof(Vector3) reads x, y and z of each of the eight corners in the order
    // kBoxTriangles indexes them.
    glVertexPointer(3, GL_FLOAT, sizeof(Vector3), corners);
    glBeginQueryARB(GL_SAMPLES_PASSED_ARB, query);
    glDrawElements(GL_TRIANGLES, 36, GL_UNSIGNED_BYTE, kBoxTriangles);
    glEndQueryARB(GL_SAMPLES_PASSED_ARB);
}

void endBoxQueries() { glDisableClientState(GL_VERTEX_ARRAY); }

bool queryFoundNothing(GLuint query, bool wait) {
    if (!wait) {
        GLuint ready = 0;
        glGetQueryObjectuivARB(query, GL_QUERY_RESULT_AVAILABLE_ARB, &ready);
        // An answer that is not ready returns false, so the part counts as "may show" and is drawn
        // as usual.
        if (!ready) return false;
    }
    GLuint samples = 1;
    glGetQueryObjectuivARB(query, GL_QUERY_RESULT_ARB, &samples);
    return samples == 0;
}

// For a perspective matrix with m[10] = (f+n)/(n-f) and m[14] = 2fn/(n-f), the ratio m[14] /
// (m[10] - 1) gives back n. For example, n = 1 and f = 1000 give -2.002 / -2.002 = 1.
float projectionNearDistance(const Matrix4& projection) { return projection[14] / (projection[10] - 1.0f); }

bool occlusionBox(const PartBox& box, const Matrix4& modelView, float nearDistance, Vector3 corners[8]) {
    const Vector3 size = box.max - box.min;
    // The margin is 1 % of each extent plus half a unit. A 40 x 10 x 10 box grows by 0.9, 0.6 and
    // 0.6 on each side.
    const Vector3 margin = size * 0.01f + Vector3(0.5f, 0.5f, 0.5f);
    const Vector3 low = box.min - margin, high = box.max + margin;
    for (int i = 0; i < 8; ++i) {
        const Vector3 corner((i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z);
        const Vector3 eye = transformPoint(modelView, corner);
        const float depth = -eye.z;
        // The negated comparison also rejects a NaN depth.
        if (!(depth > 2.0f * nearDistance)) return false;
        // The window depth of a point at eye distance z grows by at least
        // near / z^2 per unit of z; moving the corner to z * (1 - pull)
        // takes at least near * pull / z off it.
        const float pull = kDepthSteps * kDepthStep * depth / nearDistance;
        // For example, depth 1000 with near 1 gives a pull of 16 * 2^-24 * 1000, about 0.00095, so
        // the corner moves about 0.95 units nearer. A pull over 0.5 happens only when depth
        // exceeds 524288 times near.
        if (pull > 0.5f || depth * (1.0f - pull) <= 2.0f * nearDistance) return false;
        // Scaling an eye-space point towards the origin keeps it on its ray from the eye, so its
        // projected position does not change.
        corners[i] = eye * (1.0f - pull);
    }
    return true;
}

void PylonOcclusion::ask(const FrameView& view, const PylonLine& line) {
    // This is cleared first, so that an ask which returns early leaves partsShown nothing stale to
    // read.
    asked_.clear();
    if (!beginBoxQueries(view)) return;
    const std::size_t needed = static_cast<std::size_t>(line.pylonCount) * kPylonPartCount;
    // The pool of query names is kept across asks. It is only topped up when it holds fewer than
    // one name per part of every pylon.
    if (queries_.size() < needed) makeQueries(needed - queries_.size(), queries_);

    const float nearDistance = projectionNearDistance(view.projectionMatrix);
    Vector3 corners[8];
    for (int j = 0; j < line.pylonCount; ++j) {
        const Matrix4* palette = pylonPalette(line, j, &view.frustum);
        // A pylon that is culled, animated, or drawn with a rest palette that is not all
        // identities is never asked about. partsShown then keeps all of its bits set.
        if (!palette || !paletteIsRest(palette)) continue;
        const Matrix4 modelView = view.viewMatrix * line.pylonMatrices[j] * palette[0];
        for (int part = 0; part < kPylonPartCount; ++part) {
            if (!occlusionBox(line.partBoxes[part], modelView, nearDistance, corners)) continue;
            // In partsShown, slot / kPylonPartCount gives back the pylon and slot %
            // kPylonPartCount gives back the part.
            const int slot = j * kPylonPartCount + part;
            drawBoxInQuery(queries_[static_cast<std::size_t>(slot)], corners);
            asked_.push_back(slot);
        }
    }
    endBoxQueries();
}

void BoxOcclusion::ask(const FrameView& view, const PartBox& box) {
    asked_ = false;
    Vector3 corners[8];
    // The box is built before any GL state changes, so a box too near the eye sets nothing and
    // asks nothing.
    if (!occlusionBox(box, view.viewMatrix, projectionNearDistance(view.projectionMatrix), corners)) return;
    if (!beginBoxQueries(view)) return;
    // A single query name is made once and reused by every ask.
    if (query_.empty()) makeQueries(1, query_);
    drawBoxInQuery(query_[0], corners);
    endBoxQueries();
    asked_ = true;
}

bool BoxOcclusion::mayShow() {
    if (!asked_) return true;
    asked_ = false;
    // asked_ is reset before reading, so a second call without a new ask answers true.
    return !queryFoundNothing(query_[0]);
}

const std::uint16_t* PylonOcclusion::partsShown(int pylonCount) {
    // Every pylon starts with bits 0 to 10 set (0x7ff = 2^11 - 1). A negative count gives an empty
    // array.
    shown_.assign(static_cast<std::size_t>(std::max(pylonCount, 0)), 0x7ffu);
    for (const int slot : asked_) {
        const std::size_t pylon = static_cast<std::size_t>(slot / kPylonPartCount);
        // This skips slots of pylons beyond the count passed here, for when it is smaller than at
        // the ask.
        if (pylon >= shown_.size()) continue;
        if (queryFoundNothing(queries_[static_cast<std::size_t>(slot)], false))
            shown_[pylon] &= static_cast<std::uint16_t>(~(1u << (slot % kPylonPartCount)));
    }
    // Clearing the slots means that a later call without a new ask reports every part as shown.
    asked_.clear();
    return shown_.data();
}
