#pragma once
// Column-major 3x3 and 4x4 float matrices in exactly the layout OpenGL takes
// (glLoadMatrixf, glUniformMatrix4fvARB with transpose false): element
// (row r, column c) lives at index 4*c + r, the translation at 12, 13, 14.
// A product A*B applies B first and A second, as glMultMatrixf does.

#include "math/vector.h"

struct Matrix3 {
    float m[9];

    // Identity.
    constexpr Matrix3() : m{1, 0, 0, 0, 1, 0, 0, 0, 1} {}
    constexpr explicit Matrix3(const float (&values)[9]) : m{} {
        for (int i = 0; i < 9; ++i) m[i] = values[i];
    }

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    const float* data() const { return m; }

    // Right-handed (counter-clockwise) rotation by `angle` radians about a
    // unit-length axis.
    static Matrix3 rotation(float angle, const Vector3& axis);
};

struct Matrix4 {
    float m[16];

    // Identity.
    constexpr Matrix4() : m{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1} {}
    constexpr explicit Matrix4(const float (&values)[16]) : m{} {
        for (int i = 0; i < 16; ++i) m[i] = values[i];
    }

    float& operator[](int i) { return m[i]; }
    float operator[](int i) const { return m[i]; }
    const float* data() const { return m; }
    float* data() { return m; }

    // Transposes in place and returns the matrix.
    Matrix4& transpose();

    // m into the upper-left 3x3, no translation, bottom row (0, 0, 0, 1).
    static Matrix4 fromMatrix3(const Matrix3& m3);
    static Matrix4 rotation(float angle, const Vector3& axis);
    static Matrix4 translation(const Vector3& t);
    static Matrix4 scale(const Vector3& s);
};

// Operands are taken by value, so the result may alias either of them.
Matrix4 operator*(Matrix4 a, Matrix4 b);
bool operator==(const Matrix4& a, const Matrix4& b);
inline bool operator!=(const Matrix4& a, const Matrix4& b) { return !(a == b); }

// Upper 3x4 of M times (p, 1); no division by w.
Vector3 transformPoint(const Matrix4& M, const Vector3& p);
// The same with M read row by row (the mesh builders place vertices this way).
Vector3 transformPointRowMajor(const Matrix4& M, const Vector3& p);
// Upper 3x3 of M times v: translation ignored.
Vector3 transformDirection(const Matrix4& M, const Vector3& v);

Matrix4 frustumMatrix(float left, float right, float bottom, float top, float zNear, float zFar);
// Vertical field of view in degrees.
Matrix4 perspectiveMatrix(float fovyDegrees, float aspect, float zNear, float zFar);
Matrix4 orthoMatrix(float left, float right, float bottom, float top, float zNear, float zFar);
// Mirror through the plane a*x + b*y + c*z + d = 0, (a, b, c) of unit length.
Matrix4 reflectionMatrix(const Vector4& plane);
// Camera at `eye` looking at `target`.
Matrix4 viewTowards(const Vector3& eye, const Vector3& target, const Vector3& up);
// Gauss-Jordan elimination without pivoting. Meant for rigid transforms and
// camera matrices, whose diagonal never becomes zero during the elimination.
Matrix4 inverse(const Matrix4& M);

inline constexpr Matrix4 identityMatrix4{};
inline constexpr Matrix4 zeroMatrix4{{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}};
// Maps clip coordinates in [-1, 1] to texture coordinates in [0, 1]
// (projective texturing of the shadow maps).
inline constexpr Matrix4 biasMatrix4{{0.5f, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0.5f, 0, 0.5f, 0.5f, 0.5f, 1}};
inline constexpr Matrix3 identityMatrix3{};
inline constexpr Matrix3 zeroMatrix3{{0, 0, 0, 0, 0, 0, 0, 0, 0}};
