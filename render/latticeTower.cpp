/*
 * Builds the pylon's lattice tower as quads in interleaved float vertices. buildTowerVertices
 * writes the frames, then the four legs, then the crossed struts; each block is emitted at the
 * origin by emitRing, emitBox or emitStrut through a VertexWriter advanced past the vertices
 * already written, then moved into place with rotateVertices and translateVertices, and a last
 * pass shears every vertex by its height. quadIndices turns each run of four vertices into two
 * triangles, and buildTowerGeometry and buildTower wrap both into a Mesh, the latter also making
 * its buffers. The mesh's storage is sized by towerVertexCount before anything is written, so
 * every block's vertex count has to add up to it.
 */
#include "render/latticeTower.h"

#include <cmath>

#include "math/constants.h"
#include "math/matrix.h"
#include "render/mesh.h"

namespace {

// Writes the quad counter-clockwise seen from `outward` (the side facing
// out of the solid it closes): the corners as given, or turned about the
// diagonal from the first to the third (third, second, first, fourth), so
// that the quad's two triangles stay the same and come in the same order.
// Every solid is closed, so culling back faces leaves its picture as it was.
void setQuad(const VertexWriter& out, int first, const Vector3 (&corners)[4], const Vector3& normal,
             const Vector3& outward) {
    // The winding is the sign of the first triangle's normal against `outward`; when it points
    // inwards the corners are written as 2, 1, 0, 3, so the quadIndices triangles 0,1,2 and 2,3,0
    // become 2,1,0 and 0,3,2, the same triangles reversed.
    const bool turned = dot(cross(corners[1] - corners[0], corners[2] - corners[0]), outward) < 0.0f;
    for (int k = 0; k < 4; ++k) {
        out.setPosition(first + k, corners[turned ? (6 - k) % 4 : k]);
        out.setNormal(first + k, normal);
    }
}

// For a flat face the shading normal is also its outward side.
void setQuad(const VertexWriter& out, int first, const Vector3 (&corners)[4], const Vector3& normal) {
    setQuad(out, first, corners, normal, normal);
}

}  // namespace

int emitBox(const VertexWriter& out, float a, float b, float c, int slices) {
    // Corners are built on the unit square in x and y with z already in final units; the last loop
    // scales x and y by a/2 and b/2 and leaves the normals, which are axis-aligned, as they are.
    const float top = c / 2.0f;
    int v = 0;
    setQuad(out, v, {{-1, -1, top}, {1, -1, top}, {1, 1, top}, {-1, 1, top}}, {0, 0, 1});
    v += 4;
    // Slices run from the top down: c = 6, slices = 3 gives walls over z 3..1, 1..-1 and -1..-3.
    // The bottom cap is written just before the last slice's walls, so the layout is top cap,
    // slices 0 to slices-2, bottom cap, last slice.
    for (int i = 0; i < slices; ++i) {
        const float upper = c / 2.0f - static_cast<float>(i) * c / static_cast<float>(slices);
        const float lower = upper - c / static_cast<float>(slices);
        if (i == slices - 1) {
            const float bottom = -c / 2.0f;
            setQuad(out, v, {{-1, -1, bottom}, {1, -1, bottom}, {1, 1, bottom}, {-1, 1, bottom}}, {0, 0, -1});
            v += 4;
        }
        setQuad(out, v, {{-1, 1, lower}, {1, 1, lower}, {1, 1, upper}, {-1, 1, upper}}, {0, 1, 0});
        setQuad(out, v + 4, {{-1, -1, lower}, {1, -1, lower}, {1, -1, upper}, {-1, -1, upper}}, {0, -1, 0});
        setQuad(out, v + 8, {{1, -1, lower}, {1, 1, lower}, {1, 1, upper}, {1, -1, upper}}, {1, 0, 0});
        setQuad(out, v + 12, {{-1, -1, lower}, {-1, 1, lower}, {-1, 1, upper}, {-1, -1, upper}}, {-1, 0, 0});
        v += 16;
    }
    for (int k = 0; k < v; ++k) {
        float* p = out.at(k);
        p[0] *= a / 2.0f;
        p[1] *= b / 2.0f;
    }
    return v;
}

int emitRing(const VertexWriter& out, float outerRadius, float innerRadius, float ringHeight, int segments) {
    // Each sector writes its outer wall, inner wall, bottom and top, 16 vertices, spanning angles
    // k*delta to (k+1)*delta.
    const float delta = kTwoPi / static_cast<float>(segments);
    int v = 0;
    for (int k = 0; k < segments; ++k) {
        const float a0 = static_cast<float>(k) * delta, a1 = a0 + delta;
        const float c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
        const float mid = a0 + delta / 2.0f;
        // The walls carry the direction along the frame in their normal field.
        const Vector3 along{-std::sin(mid), std::cos(mid), 0.0f};
        // buildTowerVertices passes the larger radius as innerRadius, which is why the facing
        // below depends on which radius is larger rather than on the argument names.
        const float ro = outerRadius, ri = innerRadius, h = ringHeight;
        // The wall at the larger radius faces away from the axis.
        const Vector3 radial = Vector3{std::cos(mid), std::sin(mid), 0.0f} * (ro > ri ? 1.0f : -1.0f);
        setQuad(out, v, {{ro * c0, ro * s0, 0}, {ro * c1, ro * s1, 0}, {ro * c1, ro * s1, h}, {ro * c0, ro * s0, h}},
                along, radial);
        setQuad(out, v + 4,
                {{ri * c0, ri * s0, 0}, {ri * c1, ri * s1, 0}, {ri * c1, ri * s1, h}, {ri * c0, ri * s0, h}}, along,
                -radial);
        setQuad(out, v + 8,
                {{ro * c0, ro * s0, 0}, {ro * c1, ro * s1, 0}, {ri * c1, ri * s1, 0}, {ri * c0, ri * s0, 0}},
                {0, 0, -1});
        setQuad(out, v + 12,
                {{ro * c0, ro * s0, h}, {ro * c1, ro * s1, h}, {ri * c1, ri * s1, h}, {ri * c0, ri * s0, h}},
                {0, 0, 1});
        v += 16;
    }
    return v;
}

int emitStrut(const VertexWriter& out, const Vector3& start, const Vector3& end, const Vector3& reference,
              float radius) {
    constexpr int sides = 4;
    const Vector3 a = (end - start).normalized();
    const Vector3 r = reference.normalized();
    Vector3 s;
    // s is the side direction that the four corners are turned from about the strut's axis.
    if (std::fabs(r.x) <= 0.001f && std::fabs(r.y) <= 0.001f) {
        // A vertical leg: orient by the strut's own horizontal direction.
        s = Vector3(a.y, a.x, 0.0f) * (1.0f / std::sqrt(a.x * a.x + a.y * a.y));
    } else {
        // Perpendicular to both the strut and the leg, pointing up.
        const float h = a.z - a.x * r.z / r.x;
        const float l = a.y - a.x * r.y / r.x;
        s.z = 1.0f;
        s.y = -h / l;
        s.x = -(s.z * r.z + s.y * r.y) / r.x;
    }
    // Normalizing here gives a unit vector from either branch.
    s.normalize();

    const float delta = kTwoPi / static_cast<float>(sides);
    auto around = [&](float angle) { return transformDirection(Matrix4::rotation(angle, a), s); };
    Vector3 corner[sides];
    // Corners sit at 45, 135, 225 and 315 degrees from s about the axis, each `radius` from it, so
    // s points at the middle of a side face, not at a corner.
    for (int k = 0; k < sides; ++k) corner[k] = radius * around(static_cast<float>(k) * delta + kPi / 4.0f);

    int v = 0;
    for (int k = 0; k < sides; ++k) {
        const Vector3& c0 = corner[k];
        const Vector3& c1 = corner[(k + 1) % sides];
        // Side k spans corners k and k+1, whose angles average to k*delta + pi/2, so its normal
        // points at the middle of that face.
        setQuad(out, v, {start + c0, start + c1, end + c1, end + c0},
                around(static_cast<float>(k) * delta + kPi / 2.0f));
        v += 4;
    }
    // The two end caps bring the count to 16 + 8 = 24.
    setQuad(out, v, {start + corner[0], start + corner[1], start + corner[2], start + corner[3]}, -a);
    setQuad(out, v + 4, {end + corner[0], end + corner[1], end + corner[2], end + corner[3]}, a);
    return v + 8;
}

void translateVertices(const VertexWriter& out, int count, const Vector3& offset) {
    for (int k = 0; k < count; ++k) out.setPosition(k, out.position(k) + offset);
}

void rotateVertices(const VertexWriter& out, int count, float angle, const Vector3& axis) {
    // Positions and normals go through the same transform, so the normals stay matched to their
    // faces.
    const Matrix4 rotation = Matrix4::rotation(angle, axis);
    for (int k = 0; k < count; ++k) {
        out.setPosition(k, transformPointRowMajor(rotation, out.position(k)));
        out.setNormal(k, transformPointRowMajor(rotation, out.normal(k)));
    }
}

// Example, levels = 2: frames 2 * 64 = 128, legs 4 * 40 = 160, struts 192 for the one gap, 480 in
// all.
int towerVertexCount(int levels) { return 320 * levels - 160; }

// Frames and legs are the first vertices, so their quad count times 6 is the matching prefix of
// the index list: levels = 2 gives 288 vertices, 72 quads, 432 indices.
int towerFrameIndexCount(int levels) { return (64 * levels + 4 * (16 * levels + 8)) / 4 * 6; }

void buildTowerVertices(const TowerShape& shape, const VertexWriter& vertices) {
    const int n = shape.levels;
    const float H = shape.height, r0 = shape.bottomRadius, r1 = shape.topRadius, w = shape.frameWidth;
    // step and dr divide by levels - 1, so at least two levels are needed; frame i sits at z = i *
    // step, the last one at H.
    const float step = H / static_cast<float>(n - 1);
    const float dr = (r1 - r0) / static_cast<float>(n - 1);

    // Frames, turned so that the square's edges run along the axes.
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const VertexWriter frame = vertices.advanced(v);
        const float radius = r0 + static_cast<float>(i) * dr;
        // The band runs from `radius` out to radius + w, frameHeight tall.
        const int count = emitRing(frame, radius, radius + w, shape.frameHeight, 4);
        rotateVertices(frame, count, kPi / 4.0f, {0, 0, 1});
        translateVertices(frame, count, {0, 0, static_cast<float>(i) * step});
        v += count;
    }

    // Legs from the bottom frame's corners, leaning inwards to the top.
    const float o = 1.0f / std::sqrt(2.0f);
    // The frame corners move along the diagonals, so the taper r0 - r1 is (r0 - r1) * o per axis;
    // the leg is tilted by that slope about each horizontal axis in turn. Example r0 = 10, r1 = 4,
    // H = 60: tan(tilt) = 6 * 0.7071 / 60 ≈ 0.0707.
    const float tilt = std::atan(o * (r0 - r1) / H);
    const float cosTilt = std::cos(tilt);
    // The length covers frameHeight + H, divided by cosTilt once for each of the two tilts.
    const float length = (shape.frameHeight + H) / (cosTilt * cosTilt);
    const float u = std::sin(tilt) * length * o;
    const float e = ((w + r0) - u) * o;
    const float z0 = length / 2.0f - shape.frameHeight;
    struct Leg {
        Vector3 firstAxis, secondAxis, offset;
    };
    const Leg legs[4] = {
        {{0, 1, 0}, {1, 0, 0}, {e, -e, z0}},
        {{0, -1, 0}, {1, 0, 0}, {-e, -e, z0}},
        {{0, -1, 0}, {-1, 0, 0}, {-e, e, z0}},
        {{0, 1, 0}, {-1, 0, 0}, {e, e, z0}},
    };
    // Each leg is a box of n slices, 16n + 8 vertices, centred on the origin, turned about
    // firstAxis then secondAxis and moved by `offset` (±e across, z0 up); the signs in the table
    // set which corner each leg stands on and which way it leans.
    for (const Leg& leg : legs) {
        const VertexWriter box = vertices.advanced(v);
        const int count = emitBox(box, shape.legThickness, shape.legThickness, length, n);
        rotateVertices(box, count, tilt, leg.firstAxis);
        rotateVertices(box, count, tilt, leg.secondAxis);
        translateVertices(box, count, leg.offset);
        v += count;
    }

    // Crossed struts between neighbouring legs at every level.
    const float q0 = (r0 + w / 2.0f) * o, q1 = (r1 + w / 2.0f) * o;
    // q0 and q1 are the per-axis coordinates of the middle of the bottom and top frame bands at
    // the corners, so the strut ends lie mid-band, from the top of the first frame at z =
    // frameHeight up to H.
    const float signs[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    Vector3 bottom[4], top[4];
    for (int k = 0; k < 4; ++k) {
        bottom[k] = {signs[k][0] * q0, signs[k][1] * q0, shape.frameHeight};
        top[k] = {signs[k][0] * q1, signs[k][1] * q1, H};
    }
    auto along = [&](int k, float f) { return bottom[k] + (top[k] - bottom[k]) * f; };
    for (int k = 0; k < 4; ++k) {
        const int next = (k + 1) % 4;
        // The reference is leg k's direction; with r0 == r1 it is vertical and emitStrut takes its
        // vertical-leg branch.
        const Vector3 reference = top[k] - bottom[k];
        // For the gap between levels j and j+1 on side k to next, two struts cross: leg k low to
        // next high, and leg k high to next low; 4 sides * 2 struts * 24 vertices gives the 192
        // per gap.
        for (int j = 0; j + 1 < n; ++j) {
            const float f = static_cast<float>(j) / static_cast<float>(n - 1);
            const float f1 = static_cast<float>(j + 1) / static_cast<float>(n - 1);
            v += emitStrut(vertices.advanced(v), along(k, f), along(next, f1), reference, shape.strutRadius);
            v += emitStrut(vertices.advanced(v), along(k, f1), along(next, f), reference, shape.strutRadius);
        }
    }

    // Shear: the top moves sideways by shear * half the taper.
    for (int k = 0; k < v; ++k) {
        float* p = vertices.at(k);
        // s grows linearly from 0 at z = 0 to half the per-axis taper at z = H; with q0 = 10 and
        // q1 = 4 it is 3 at the top, so shearX = 1 moves the top 3 units along x.
        const float s = 0.5f * (q0 - q1) * p[2] / H;
        p[0] += shape.shearX * s;
        p[1] += shape.shearY * s;
    }
}

std::vector<std::uint32_t> quadIndices(int vertexCount) {
    std::vector<std::uint32_t> indices;
    indices.reserve(static_cast<std::size_t>(vertexCount / 4) * 6);
    // The v + 3 < count test drops a trailing partial quad: 7 vertices give 6 indices.
    for (std::uint32_t v = 0; v + 3 < static_cast<std::uint32_t>(vertexCount); v += 4)
        indices.insert(indices.end(), {v, v + 1, v + 2, v + 2, v + 3, v});
    return indices;
}

void buildTowerGeometry(Mesh& mesh, const TowerShape& shape) {
    mesh.shape = shape;
    mesh.vertexCount = static_cast<std::uint32_t>(towerVertexCount(shape.levels));
    // Each vertex starts value-initialized; buildTowerVertices writes only positions and normals.
    mesh.vertices.assign(mesh.vertexCount, PrimitiveVertex{});
    buildTowerVertices(shape, meshVertices(mesh));
    mesh.indices = quadIndices(static_cast<int>(mesh.vertexCount));
    mesh.indexCount = static_cast<int>(mesh.indices.size());
    // Only the first weight is set, to 1, on every vertex; the other fields keep their initial
    // values.
    for (PrimitiveVertex& vertex : mesh.vertices) vertex.weights[0] = 1.0f;
}

void buildTower(Mesh& mesh, const TowerShape& shape) {
    buildTowerGeometry(mesh, shape);
    mesh.uploadIndices();
    const float rootOnly[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    mesh.setBoneWeights(rootOnly);
}

VertexWriter meshVertices(Mesh& mesh) {
    static_assert(sizeof(PrimitiveVertex) == 16 * sizeof(float), "the writer steps 16 floats");
    // The writer starts at the first vertex's position.x, so float 0 is the position and float 3
    // the normal of each 16-float vertex; an empty mesh gives a writer with null data.
    return {mesh.vertices.empty() ? nullptr : &mesh.vertices[0].position.x, 16};
}
