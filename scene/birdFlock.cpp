/*
 * Keeps one flock's per-bird state in parallel arrays and runs one shared scene model through it.
 * modelBoundRadius poses that model in each key frame to find a radius. birdsBox and drawBirds
 * scale that radius by each bird's placement into a culling sphere. drawBirds re-times and updates
 * the shared model for every bird it draws, so afterwards the model keeps the last drawn bird's
 * key range and time. placeBirdsOnRopes rewrites only the translation of placements, from rope
 * points mapped from a GL buffer.
 */
#include "scene/birdFlock.h"

#include <algorithm>
#include <cmath>

#include "gl/extensions.h"
#include "render/ropeSimulation.h"

// Every array is refilled at length n, so earlier per-bird values are dropped; the loops in this
// file index them all by birdCount.
void BirdFlock::reset(int n) {
    birdCount = n;
    const std::size_t count = static_cast<std::size_t>(n);
    birdMatrices.assign(count, Matrix4());
    birdRope.assign(count, 0);
    birdRopeParam.assign(count, 0.0f);
    birdTime.assign(count, 0.0f);
    birdDelay.assign(count, 0.0f);
    birdBodyOnly.assign(count, 1);
    birdOnRope.assign(count, 1);
    birdsPerched = false;
}

namespace {

// The largest distance from the origin of the subtree's vertices in key
// frame `key`, as the nodes draw them (each node is placed on its own).
float boundInKey(SceneNode* node, int key) {
    float radius = 0.0f;
    if (node->kindTag() == kSkinnedMeshNodeKind || node->kindTag() == kMeshNodeKind) {
        auto* mesh = static_cast<MeshNode*>(node);
        const MeshGeometry& g = mesh->geometry();
        // Skinned meshes are measured from the positions skin() fills for the current pose; other
        // meshes use their stored positions moved by the node's key matrix.
        if (node->kindTag() == kSkinnedMeshNodeKind && static_cast<SkinnedMeshNode*>(node)->skinned()) {
            static_cast<SkinnedMeshNode*>(node)->skin();
            for (const Vector3& p : g.skinnedPositions) radius = std::max(radius, p.length());
        } else {
            const Matrix4 local = node->keys.empty()
                                      ? Matrix4()
                                      : node->keys[static_cast<std::size_t>(std::min(key, node->keyCount() - 1))];
            for (const Vector3& p : g.positions) radius = std::max(radius, transformPoint(local, p).length());
        }
    }
    for (int c = 0; c < node->childCount(); ++c) radius = std::max(radius, boundInKey(node->child(c), key));
    return radius;
}

}  // namespace

float modelBoundRadius(SceneNode* root) {
    if (!root) return 0.0f;
    float radius = 0.0f;
    // At least one pass runs, so a root without keys is still measured, at key 0.
    for (int key = 0; key < std::max(1, root->keyCount()); ++key) {
        // A range of one key at time 0 poses the model exactly in that key.
        root->setKeyRange(key, key + 1);
        root->setTime(0.0f);
        radius = std::max(radius, boundInKey(root, key));
    }
    return radius;
}

namespace {

// The sphere around a bird: the placement's largest axis scales the model;
// a unit of margin covers the rounding of the frustum's planes.
Vector4 birdSphere(const Matrix4& placement, float boundRadius) {
    float scale = 0.0f;
    for (int c = 0; c < 3; ++c) {
        // Uses the longest of the first three columns: a placement scaling x by 2 and y, z by 1
        // turns a radius of 3 into 3 * 2 + 1 = 7.
        scale = std::max(scale, Vector3(placement[4 * c], placement[4 * c + 1], placement[4 * c + 2]).length());
    }
    // Elements 12 to 14 hold the translation, the same ones placeBirdsOnRopes writes.
    return Vector4(placement[12], placement[13], placement[14], boundRadius * scale + 1.0f);
}

}  // namespace

bool birdsBox(const BirdFlock& flock, const Frustum* frustum, float boundRadius, PartBox& box) {
    bool any = false;
    for (int i = 0; i < flock.birdCount; ++i) {
        const Vector4 sphere = birdSphere(flock.birdMatrices[static_cast<std::size_t>(i)], boundRadius);
        if (frustum && frustum->testSphere(sphere) == kSphereOutside) continue;
        const Vector3 centre(sphere.x, sphere.y, sphere.z), reach(sphere.w, sphere.w, sphere.w);
        // The first bird inside seeds the box and later ones only widen it, so box is left
        // untouched when false is returned.
        if (!any) {
            box.min = centre - reach;
            box.max = centre + reach;
            any = true;
            continue;
        }
        box.min = Vector3(std::min(box.min.x, centre.x - sphere.w), std::min(box.min.y, centre.y - sphere.w),
                          std::min(box.min.z, centre.z - sphere.w));
        box.max = Vector3(std::max(box.max.x, centre.x + sphere.w), std::max(box.max.y, centre.y + sphere.w),
                          std::max(box.max.z, centre.z + sphere.w));
    }
    return any;
}

int drawBirds(SceneNode* root, const BirdFlock& flock, const Frustum* frustum, float boundRadius) {
    if (!root) return 0;
    // Looked up once per call; without it, body-only birds are posed but draw nothing.
    SceneNode* body = root->findByName("X");
    int triangles = 0;
    glColor4f(0.1f, 0.1f, 0.1f, 1.0f);
    for (int i = 0; i < flock.birdCount; ++i) {
        const std::size_t b = static_cast<std::size_t>(i);
        const Matrix4& placement = flock.birdMatrices[b];
        if (frustum && frustum->testSphere(birdSphere(placement, boundRadius)) == kSphereOutside) continue;
        // The range end is exclusive, as in modelBoundRadius: birds on a rope play keys 0 to 4,
        // others only 3 and 4.
        root->setKeyRange(flock.birdOnRope[b] ? 0 : 3, 5);
        root->clearDrawn();
        root->setTime(flock.birdTime[b]);
        root->update();
        if (flock.birdBodyOnly[b]) {
            if (body) triangles += body->draw(placement, nullptr, nullptr, false);
        } else {
            triangles += root->draw(placement, nullptr, nullptr, false);
        }
    }
    // Puts the colour back to white for whatever is drawn next.
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    return triangles;
}

void placeBirdsOnRopes(const RopeSimulation& ropes, BirdFlock& flock) {
    const int n = ropes.pointsPerRope;
    // Interpolation needs a segment, so fewer than two points per rope moves nothing.
    if (!ropes.pointBuffer || !ropes.pointBuffer->buffer || n < 2) return;
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, ropes.pointBuffer->buffer);
    const float* points = static_cast<const float*>(glMapBufferARB(GL_ARRAY_BUFFER_ARB, GL_READ_ONLY_ARB));
    if (points) {
        for (int i = 0; i < flock.birdCount; ++i) {
            const std::size_t b = static_cast<std::size_t>(i);
            const int rope = flock.birdRope[b];
            if (rope < 0 || rope >= ropes.ropeCount) continue;
            // x counts segments along the rope: with 10 points and a parameter of 0.5, x is 4.5,
            // so k is 4 and f is 0.5, halfway between points 4 and 5.
            const float x = static_cast<float>(n - 1) * flock.birdRopeParam[b];
            // k + 1 stays on the rope.
            const int k =
                std::clamp(static_cast<int>(std::isfinite(x) ? std::max(std::min(x, 1e6f), -1.0f) : 0.0f), 0, n - 2);
            const float f = x - static_cast<float>(k);
            // Four floats per point, each rope's n points stored one after another.
            const float* p0 = points + 4 * (static_cast<std::size_t>(rope) * n + k);
            const float* p1 = p0 + 4;
            Matrix4& m = flock.birdMatrices[b];
            m[12] = (1.0f - f) * p0[0] + f * p1[0];
            m[13] = (1.0f - f) * p0[1] + f * p1[1];
            m[14] = (1.0f - f) * p0[2] + f * p1[2];
        }
        glUnmapBufferARB(GL_ARRAY_BUFFER_ARB);
    }
    // The buffer binding is cleared even when mapping failed.
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}
