/*
 * Builds the three capture planes of tree parts and turns them into drawable triangles.
 * makePlaneApproximations walks the part tree and calls makePlanes for the parts it picks, either
 * those at one depth or every part. makePlanes averages the subtree's points into a centre,
 * derives three perpendicular facing directions from the leaf normals and the part's first
 * segment, and measures how far the subtree reaches. It then hands each direction to setupPlane,
 * which builds the plane's axes and quad corners. planeViewMatrix and planeProjectionMatrix give
 * each plane's capture camera, and planeBatchVertices flattens one level's quads into a triangle
 * list with a matching picture list.
 */
#include "forest/planeApproximation.h"

#include <algorithm>
#include <cmath>

#include "forest/payloadNode.h"

void setupPlane(PlaneApproximation& plane, const Vector3& c, const Vector3& d, float r, float distance, int size) {
    plane.center = c;
    plane.direction = d.normalized();
    plane.extent = r;
    plane.distance = distance;
    plane.size = size;
    // The x axis serves as the up hint unless the direction lies within about 26 degrees of +x. In
    // that case the y axis is used, so that the projection below stays far from zero length.
    Vector3 up(1.0f, 0.0f, 0.0f);
    if (dot(up, plane.direction) > 0.9f) up = Vector3(0.0f, 1.0f, 0.0f);
    // Removes the direction's component from the hint, so up is perpendicular to the direction but
    // not necessarily of unit length.
    plane.up = up - dot(up, plane.direction) * plane.direction;
    plane.right = cross(plane.up, plane.direction);

    // The quad covers exactly the square the capture camera sees, and each
    // corner shows the corner of the capture it lies on: the camera's x axis
    // runs along -right and its y axis along up. Unit axes keep the quad as
    // large as the capture when `up` leans towards the direction.
    const float h = plane.extent * 0.5f;
    const Vector3 u = plane.up.normalized();
    const Vector3 s = plane.right.normalized();
    // Corners by their axes: 0 is (-right, +up), 1 is (-right, -up), 2 is (+right, +up) and 3 is
    // (+right, -up). That is strip order, and planeBatchVertices splits it into the triangles 0 1
    // 2 and 2 1 3.
    plane.quad[0] = {c - h * (s - u), 1.0f, 1.0f};
    plane.quad[1] = {c - h * (u + s), 1.0f, 0.0f};
    plane.quad[2] = {c + h * (u + s), 0.0f, 1.0f};
    plane.quad[3] = {c - h * (u - s), 0.0f, 0.0f};
}

Matrix4 planeViewMatrix(const PlaneApproximation& plane) {
    // The camera stands at the centre and aims at a point `distance` along the direction, so only
    // the facing matters and not how far away the target is.
    return viewTowards(plane.center, plane.center + plane.distance * plane.direction, plane.up);
}

Matrix4 planeProjectionMatrix(const PlaneApproximation& plane) {
    const float h = plane.extent * 0.5f;
    // A square of side `extent` around the view axis, with depth running from 0.1 to twice the
    // reach (200 with the reach of 100 that makePlanes sets).
    return orthoMatrix(-h, h, -h, h, 0.1f, 2.0f * plane.distance);
}

namespace {

// Sums of the subtree: branch points and leaf origins, leaf normals.
void gatherCentre(const TreePartNode& node, Vector3& sum, int& count, Vector3& normalSum) {
    const TreePart& p = node.part;
    // A branch adds every point it has. Any other part with points adds only its first point (its
    // origin) and its normal, so only those parts steer the facing.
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
        // For a leaf, the radius is the larger of two values. One is the origin's distance to the
        // centre. The other is the square root of that squared distance plus the squared lengths
        // of the leaf's three axis vectors.
        const float o = (p.points[0] - c).lengthSquared();
        r = std::max(r, std::sqrt(o));
        r = std::max(
            r, std::sqrt(p.points[1].lengthSquared() + p.points[2].lengthSquared() + p.points[3].lengthSquared() + o));
    }
    forEachChild(node, [&](const TreePartNode& child) { r = std::max(r, subtreeExtent(child, c)); });
    return r;
}

void makePlanes(TreePartNode& part, std::uint32_t& pictureCount) {
    // The three planes are replaced every time this runs. Callers reach it only for parts without
    // planes.
    part.planes.reset(new PlaneApproximation[3]);
    Vector3 sum, normalSum;
    int count = 0;
    gatherCentre(part, sum, count, normalSum);
    // An empty subtree puts the centre at the origin instead of dividing by zero.
    const Vector3 c = count ? sum * (1.0f / static_cast<float>(count)) : Vector3();
    const Vector3 N = normalSum.normalized();
    Vector3 e;
    // The part's first segment. If the part has fewer than two points, e stays at the default
    // Vector3.
    if (part.part.points.size() >= 2) e = (part.part.points[1] - part.part.points[0]).normalized();
    // The second direction is perpendicular to N, and the third is perpendicular to both N and the
    // second, which gives three mutually perpendicular facings.
    const Vector3 dirs[3] = {N, cross(e, N), cross(cross(e, N), N)};
    const float r = subtreeExtent(part, c);
    for (int i = 0; i < 3; ++i) {
        setupPlane(part.planes[i], c, dirs[i], r, 100.0f, 128);
        // The indices are consecutive: with pictureCount at 7, the planes get 7, 8 and 9, and the
        // counter is left at 10.
        part.planes[i].picture = pictureCount++;
    }
}

}  // namespace

void makePlaneApproximations(TreePartNode& part, int level, int depth, std::uint32_t& pictureCount) {
    // A negative level means every depth. A part that already has planes is skipped, but its
    // children are still visited.
    if ((level >= 0 && depth != level) || part.planes) {
        forEachChild(part,
                     [&](TreePartNode& child) { makePlaneApproximations(child, level, depth + 1, pictureCount); });
        return;
    }
    makePlanes(part, pictureCount);
    // With a fixed level, the search stops below a part that has just got planes. With a negative
    // level, every descendant gets planes as well.
    if (level >= 0) return;
    forEachChild(part, [&](TreePartNode& child) { makePlaneApproximations(child, level, depth + 1, pictureCount); });
}

std::vector<PlaneBatchVertex> planeBatchVertices(const TreePartNode& tree, int level,
                                                 std::vector<std::uint32_t>& pictures) {
    pictures.clear();
    std::vector<PlaneBatchVertex> vertices;
    forEachPlaneAt(tree, level, 0, [&](const PlaneApproximation& plane) {
        // A quad's layer is its position in this batch, so pictures[layer] holds its picture
        // index. For example, the second plane visited gets layer 1 and vertices 6 to 11.
        const float layer = static_cast<float>(pictures.size());
        for (int k : {0, 1, 2, 2, 1, 3}) {
            const QuadVertex& c = plane.quad[static_cast<std::size_t>(k)];
            vertices.push_back({c.position, c.u, c.v, layer});
        }
        pictures.push_back(plane.picture);
    });
    return vertices;
}
