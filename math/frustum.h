#pragma once
// View-frustum culling of bounding spheres.

#include <array>

#include "math/matrix.h"
#include "math/vector.h"

struct Plane {
    // (a, b, c, d) of a*x + b*y + c*z + d = 0.
    Vector4 coefficients{1.0f, 0.0f, 0.0f, 0.0f};
    bool normalized = false;

    void set(float a, float b, float c, float d) {
        coefficients = {a, b, c, d};
        normalized = false;
    }
    // Scales all four coefficients so that (a, b, c) has unit length.
    void normalize();
    float distance(const Vector3& p) const { return dot(coefficients.xyz(), p) + coefficients.w; }
};

// testSphere results.
enum SphereTest { kSphereOutside = 0, kSphereInside = 1, kSphereIntersecting = 2 };

class Frustum {
public:
    Frustum() = default;
    // Planes of M * B * A (M applied last).
    Frustum(const Matrix4& A, const Matrix4& B, const Matrix4& M) { set(A, B, M); }

    void set(const Matrix4& A, const Matrix4& B, const Matrix4& M) { buildFromMatrix(M * B * A); }
    // Extracts the left, right, bottom, top, near and far planes of a
    // projection * modelview (* model) matrix, in that order, normalized; the
    // planes are then in the space of the objects tested.
    void buildFromMatrix(const Matrix4& M);

    // sphere = (centre xyz, radius w). Returns 0 outside, 1 inside,
    // 2 intersecting; stops at the first plane the sphere straddles.
    int testSphere(const Vector4& sphere) const;
    // The same after moving the centre by `model` (the radius is not scaled).
    int testSphere(const Vector4& sphere, const Matrix4& model) const;

    int planeCount() const { return count_; }
    const Plane& plane(int i) const { return planes_[i]; }

private:
    std::array<Plane, 6> planes_{};
    int count_ = 0;
};
