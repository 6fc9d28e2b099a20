#pragma once
// Three- and four-component single-precision vectors. Vector3 is stored packed
// (x, y, z) because vertex arrays hold it directly; Vector4 doubles as plane
// coefficients (a, b, c, d) and as a bounding sphere (centre xyz, radius w).

#include <cmath>

struct Vector3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vector3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    Vector3& operator+=(const Vector3& v) {
        x += v.x;
        y += v.y;
        z += v.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& v) {
        x -= v.x;
        y -= v.y;
        z -= v.z;
        return *this;
    }

    float lengthSquared() const { return x * x + y * y + z * z; }
    float length() const { return std::sqrt(lengthSquared()); }

    // Scales to unit length and returns the old length. A zero vector is left
    // as it is (and 0 returned) rather than filled with NaNs.
    float normalize() {
        const float len = length();
        if (len == 0.0f) return 0.0f;
        const float inv = 1.0f / len;
        x *= inv;
        y *= inv;
        z *= inv;
        return len;
    }
    // The same, returning the vector itself for chaining.
    Vector3& normalizeInPlace() {
        normalize();
        return *this;
    }
    // A unit-length copy.
    Vector3 normalized() const {
        Vector3 v = *this;
        v.normalize();
        return v;
    }

    const float* data() const { return &x; }
    float* data() { return &x; }
};
static_assert(sizeof(Vector3) == 12, "Vector3 is stored packed in vertex arrays");

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator-(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
inline Vector3 operator*(float s, const Vector3& v) { return {s * v.x, s * v.y, s * v.z}; }
inline Vector3 operator*(const Vector3& v, float s) { return {s * v.x, s * v.y, s * v.z}; }
inline bool operator==(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator!=(const Vector3& a, const Vector3& b) { return !(a == b); }

inline float dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// Out-parameter form; `out` may alias either operand.
inline void cross(Vector3& out, const Vector3& a, const Vector3& b) { out = cross(a, b); }

struct Vector4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr Vector4(const Vector3& v, float w_) : x(v.x), y(v.y), z(v.z), w(w_) {}

    Vector3 xyz() const { return {x, y, z}; }

    const float* data() const { return &x; }
    float* data() { return &x; }
};
static_assert(sizeof(Vector4) == 16, "Vector4 is stored packed");

inline Vector4 operator*(float s, const Vector4& v) { return {s * v.x, s * v.y, s * v.z, s * v.w}; }
inline Vector4 operator*(const Vector4& v, float s) { return s * v; }
inline bool operator==(const Vector4& a, const Vector4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
