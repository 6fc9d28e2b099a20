/*
 * Builds the pylon from a fixed table of eleven tower parts. Each part's lattice geometry is
 * generated, the cross-arm parts are turned about the y axis, every part is translated into place,
 * and bands of the two leg parts get single-bone weights. buildPylonModel adds the buffer upload
 * on top of buildPylonGeometry. The bounding sphere and part boxes read the same at-rest vertex
 * arrays, so they must run after the geometry is built.
 */
#include "render/pylonModel.h"

#include <algorithm>

#include "render/mesh.h"

namespace {

// These are radians, pi/2 and 3pi/2; the tip rows use the negated value on the opposite side.
constexpr float kQuarterTurn = 1.570796f;
constexpr float kThreeQuarterTurn = 4.712389f;

// One weight per palette entry: entry 0 is the root, 1..4 the bones.
void bindBand(Mesh& mesh, float minZ, float maxZ, int bone) {
    for (PrimitiveVertex& vertex : mesh.vertices) {
        // The band is inclusive, and vertices outside it keep the weights buildTowerGeometry
        // wrote.
        if (vertex.position.z < minZ || vertex.position.z > maxZ) continue;
        // All eight weights are cleared before one is set to 1, so a vertex in the band follows
        // only that bone.
        std::fill(std::begin(vertex.weights), std::end(vertex.weights), 0.0f);
        vertex.weights[bone] = 1.0f;
    }
}

}  // namespace

const PylonPart pylonParts[kPylonPartCount] = {
    {{200, 15, 2.5f, 15, 0.4f, 0.4f, 0.4f, 0.1f, 0, 0}, 0.0f, {-20, 0, 0}},
    {{200, 15, 2.5f, 15, 0.4f, 0.4f, 0.4f, 0.1f, 0, 0}, 0.0f, {20, 0, 0}},
    {{60, 3.5f, 3.5f, 10, 0.3f, 0.3f, 0.3f, 0.1f, 0, 0}, kQuarterTurn, {30, 0, 190}},
    {{35, 3.5f, 1.5f, 10, 0.3f, 0.3f, 0.3f, 0.1f, 1, 0}, kThreeQuarterTurn, {30, 0, 190}},
    {{35, 3.5f, 1.5f, 10, 0.3f, 0.3f, 0.3f, 0.1f, -1, 0}, -kThreeQuarterTurn, {-30, 0, 190}},
    {{70, 6, 6, 10, 0.3f, 0.3f, 0.3f, 0.1f, 0, 0}, kQuarterTurn, {35, 0, 160}},
    {{45, 6, 3, 10, 0.3f, 0.3f, 0.3f, 0.1f, 1, 0}, kThreeQuarterTurn, {35, 0, 160}},
    {{45, 6, 3, 10, 0.3f, 0.3f, 0.3f, 0.1f, -1, 0}, -kThreeQuarterTurn, {-35, 0, 160}},
    {{80, 7, 7, 10, 0.3f, 0.3f, 0.3f, 0.1f, 0, 0}, kQuarterTurn, {40, 0, 130}},
    {{55, 7, 4, 10, 0.3f, 0.3f, 0.3f, 0.1f, 1, 0}, kThreeQuarterTurn, {40, 0, 130}},
    {{55, 7, 4, 10, 0.3f, 0.3f, 0.3f, 0.1f, -1, 0}, -kThreeQuarterTurn, {-40, 0, 130}},
};

void buildPylonGeometry(Mesh parts[kPylonPartCount]) {
    for (int i = 0; i < kPylonPartCount; ++i) {
        const PylonPart& part = pylonParts[i];
        buildTowerGeometry(parts[i], part.shape);
        const VertexWriter vertices = meshVertices(parts[i]);
        const int count = static_cast<int>(parts[i].vertexCount);
        // Parts 0 and 1, the legs, are never rotated. Rotation comes before translation so each
        // part turns about its own origin before it is moved.
        if (i >= 2) rotateVertices(vertices, count, part.angle, {0, 1, 0});
        translateVertices(vertices, count, part.translation);
    }
    // The legs bend at two joints; the arms ride on the root.
    bindBand(parts[0], 70.0f, 120.0f, 1);
    // The bands run after translation, so the z limits are in model coordinates; the legs moved
    // only along x, so their z is unchanged.
    bindBand(parts[1], 70.0f, 120.0f, 2);
    // The bands share z = 70: a vertex exactly there first gets bone 1 or 2 and is then
    // overwritten here with bone 3 or 4.
    bindBand(parts[0], -10.0f, 70.0f, 3);
    bindBand(parts[1], -10.0f, 70.0f, 4);
}

void buildPylonModel(Mesh parts[kPylonPartCount]) {
    buildPylonGeometry(parts);
    for (int i = 0; i < kPylonPartCount; ++i) {
        // The weights are set before this upload, so the buffer copy carries them; upload also
        // refreshes vertexCount.
        parts[i].uploadIndices();
        parts[i].upload();
    }
}

void buildPylonSkeleton(TransformNode& root, TransformNode* bones[4]) {
    bones[0] = root.addChild();
    bones[1] = root.addChild();
    // Bones 3 and 4 hang under bones 1 and 2, so the lower-band transforms compose with the
    // middle-band ones.
    bones[2] = bones[0]->addChild();
    bones[3] = bones[1]->addChild();
}

Vector4 pylonBoundingSphere(const Mesh parts[kPylonPartCount]) {
    // Sums in double to keep rounding small over many vertices.
    double sx = 0.0, sy = 0.0, sz = 0.0;
    std::size_t count = 0;
    for (int i = 0; i < kPylonPartCount; ++i) {
        for (const PrimitiveVertex& vertex : parts[i].vertices) {
            sx += vertex.position.x;
            sy += vertex.position.y;
            sz += vertex.position.z;
            ++count;
        }
    }
    // With no vertices, the result is value-initialised instead of dividing by zero.
    if (count == 0) return {};
    const Vector3 centre(static_cast<float>(sx / count), static_cast<float>(sy / count),
                         static_cast<float>(sz / count));
    float radius = 0.0f;
    for (int i = 0; i < kPylonPartCount; ++i)
        for (const PrimitiveVertex& vertex : parts[i].vertices)
            radius = std::max(radius, (vertex.position - centre).length());
    return {centre, radius};
}

void pylonPartBoxes(const Mesh parts[kPylonPartCount], PartBox boxes[kPylonPartCount]) {
    for (int i = 0; i < kPylonPartCount; ++i) {
        PartBox box;
        // Seeding with the first vertex keeps the initial box value out of the result; a part with
        // no vertices keeps the default-constructed PartBox.
        if (!parts[i].vertices.empty()) box.min = box.max = parts[i].vertices.front().position;
        for (const PrimitiveVertex& vertex : parts[i].vertices) {
            const Vector3& p = vertex.position;
            box.min = Vector3(std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z));
            box.max = Vector3(std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z));
        }
        boxes[i] = box;
    }
}
