/*
 * Extracts six clipping planes from a combined matrix and classifies bounding spheres against
 * them. buildFromMatrix must run first: until then count_ is 0 and every sphere tests inside.
 */
#include "math/frustum.h"

#include <cmath>

void Plane::normalize() {
    const float len = coefficients.xyz().length();
    // A zero-length normal leaves the coefficients as they are, yet still marks the plane
    // normalized.
    if (len != 0.0f) coefficients = (1.0f / len) * coefficients;
    normalized = true;
}

void Frustum::buildFromMatrix(const Matrix4& M) {
    Matrix4 rows = M;
    rows.transpose();
    const float* R0 = &rows.m[0];
    const float* R1 = &rows.m[4];
    const float* R2 = &rows.m[8];
    const float* R3 = &rows.m[12];
    const float* pairs[3] = {R0, R1, R2};
    for (int p = 0; p < 3; ++p) {
        const float* R = pairs[p];
        // After the transpose R0..R3 are M's rows; row 3 plus or minus row p gives the clip tests
        // -w <= x <= w (then y, z), so left comes before right.
        planes_[2 * p].set(R3[0] + R[0], R3[1] + R[1], R3[2] + R[2], R3[3] + R[3]);
        planes_[2 * p + 1].set(R3[0] - R[0], R3[1] - R[1], R3[2] - R[2], R3[3] - R[3]);
    }
    for (Plane& plane : planes_) plane.normalize();
    count_ = 6;
}

int Frustum::testSphere(const Vector4& sphere) const {
    const Vector3 centre = sphere.xyz();
    const float radius = sphere.w;
    for (int i = 0; i < count_; ++i) {
        const float dist = planes_[i].distance(centre);
        if (-radius > dist) return kSphereOutside;
        if (radius > std::fabs(dist)) return kSphereIntersecting;
    }
    return kSphereInside;
}

int Frustum::testSphere(const Vector4& sphere, const Matrix4& model) const {
    return testSphere(Vector4(transformPoint(model, sphere.xyz()), sphere.w));
}
