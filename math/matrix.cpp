/*
 * Builds column-major matrices for rotation, translation, scale, projection, reflection and
 * viewing, and multiplies, applies and inverts them. Every builder writes element (row r, column
 * c) at 4*c + r, so the results can go straight to GL. Builders that start from a default Matrix4
 * rely on it being the identity and set only the entries that differ.
 */
#include "math/matrix.h"

#include <cmath>

#include "math/constants.h"

// Rotation about a unit axis; for a quarter turn about z, c = 0 and s = 1 give m[1] = 1, so column
// 0 (the image of x) is (0, 1, 0).
Matrix3 Matrix3::rotation(float angle, const Vector3& axis) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    const float t = 1.0f - c;
    const float x = axis.x, y = axis.y, z = axis.z;
    Matrix3 r;
    r.m[0] = c + t * x * x;
    r.m[1] = t * x * y + s * z;
    r.m[2] = t * x * z - s * y;
    r.m[3] = t * x * y - s * z;
    r.m[4] = c + t * y * y;
    r.m[5] = t * y * z + s * x;
    r.m[6] = t * x * z + s * y;
    r.m[7] = t * y * z - s * x;
    r.m[8] = c + t * z * z;
    return r;
}

Matrix4& Matrix4::transpose() {
    // c starts above the diagonal, so each off-diagonal pair is swapped once and the diagonal
    // stays put.
    for (int r = 0; r < 4; ++r) {
        for (int c = r + 1; c < 4; ++c) {
            const float tmp = m[4 * c + r];
            m[4 * c + r] = m[4 * r + c];
            m[4 * r + c] = tmp;
        }
    }
    return *this;
}

Matrix4 Matrix4::fromMatrix3(const Matrix3& m3) {
    Matrix4 r;
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 3; ++row) r.m[4 * c + row] = m3.m[3 * c + row];
    }
    r.m[3] = r.m[7] = r.m[11] = 0.0f;
    r.m[12] = r.m[13] = r.m[14] = 0.0f;
    r.m[15] = 1.0f;
    return r;
}

Matrix4 Matrix4::rotation(float angle, const Vector3& axis) { return fromMatrix3(Matrix3::rotation(angle, axis)); }

Matrix4 Matrix4::translation(const Vector3& t) {
    Matrix4 r;
    r.m[12] = t.x;
    r.m[13] = t.y;
    r.m[14] = t.z;
    return r;
}

Matrix4 Matrix4::scale(const Vector3& s) {
    Matrix4 r;
    r.m[0] = s.x;
    r.m[5] = s.y;
    r.m[10] = s.z;
    return r;
}

Matrix4 operator*(Matrix4 a, Matrix4 b) {
    Matrix4 p = zeroMatrix4;
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            float sum = 0.0f;
            // a.m[4k+i] is a(i, k) and b.m[4j+k] is b(k, j), so this sums row i of a times column
            // j of b.
            for (int k = 0; k < 4; ++k) sum += a.m[4 * k + i] * b.m[4 * j + k];
            p.m[4 * j + i] = sum;
        }
    }
    return p;
}

bool operator==(const Matrix4& a, const Matrix4& b) {
    for (int i = 0; i < 16; ++i) {
        if (a.m[i] != b.m[i]) return false;
    }
    return true;
}

Vector3 transformPoint(const Matrix4& M, const Vector3& p) {
    return {M[0] * p.x + M[4] * p.y + M[8] * p.z + M[12], M[1] * p.x + M[5] * p.y + M[9] * p.z + M[13],
            M[2] * p.x + M[6] * p.y + M[10] * p.z + M[14]};
}

Vector3 transformPointRowMajor(const Matrix4& M, const Vector3& p) {
    return {M[0] * p.x + M[1] * p.y + M[2] * p.z + M[3], M[4] * p.x + M[5] * p.y + M[6] * p.z + M[7],
            M[8] * p.x + M[9] * p.y + M[10] * p.z + M[11]};
}

Vector3 transformDirection(const Matrix4& M, const Vector3& v) {
    return {M[0] * v.x + M[4] * v.y + M[8] * v.z, M[1] * v.x + M[5] * v.y + M[9] * v.z,
            M[2] * v.x + M[6] * v.y + M[10] * v.z};
}

Matrix4 frustumMatrix(float l, float r, float b, float t, float n, float f) {
    Matrix4 m = zeroMatrix4;
    m.m[0] = 2.0f * n / (r - l);
    m.m[5] = 2.0f * n / (t - b);
    m.m[8] = (r + l) / (r - l);
    m.m[9] = (t + b) / (t - b);
    m.m[10] = -(f + n) / (f - n);
    // Row 3, column 2 is -1, so clip w = -z in eye space.
    m.m[11] = -1.0f;
    m.m[14] = -2.0f * f * n / (f - n);
    return m;
}

Matrix4 perspectiveMatrix(float fovyDegrees, float aspect, float zNear, float zFar) {
    // fovy * pi / 360 is half the angle in radians; fovy 90 and near 1 give top = tan 45 deg = 1.
    const float top = std::tan(fovyDegrees * kPi / 360.0f) * zNear;
    const float right = top * aspect;
    return frustumMatrix(-right, right, -top, top, zNear, zFar);
}

Matrix4 orthoMatrix(float l, float r, float b, float t, float n, float f) {
    Matrix4 m = zeroMatrix4;
    m.m[0] = 2.0f / (r - l);
    m.m[5] = 2.0f / (t - b);
    m.m[10] = -2.0f / (f - n);
    m.m[12] = -(r + l) / (r - l);
    m.m[13] = -(t + b) / (t - b);
    m.m[14] = -(f + n) / (f - n);
    m.m[15] = 1.0f;
    return m;
}

Matrix4 reflectionMatrix(const Vector4& plane) {
    const float a = plane.x, b = plane.y, c = plane.z, d = plane.w;
    Matrix4 m;
    m.m[0] = 1.0f - 2.0f * a * a;
    m.m[1] = m.m[4] = -2.0f * a * b;
    m.m[2] = m.m[8] = -2.0f * a * c;
    m.m[5] = 1.0f - 2.0f * b * b;
    m.m[6] = m.m[9] = -2.0f * b * c;
    m.m[10] = 1.0f - 2.0f * c * c;
    m.m[3] = m.m[7] = m.m[11] = 0.0f;
    // A point p maps to p - 2(n.p + d)n; for the plane z = 0, (0, 0, 1, 0), m[10] = -1 flips z and
    // the translation is zero.
    m.m[12] = -2.0f * a * d;
    m.m[13] = -2.0f * b * d;
    m.m[14] = -2.0f * c * d;
    m.m[15] = 1.0f;
    return m;
}

Matrix4 viewTowards(const Vector3& eye, const Vector3& target, const Vector3& up) {
    // normalize() leaves a zero-length vector untouched.
    Vector3 f = target - eye;
    f.normalize();
    Vector3 s = cross(f, up);
    s.normalize();
    Vector3 u = cross(s, f);
    u.normalize();
    Matrix4 m;
    m.m[0] = s.x;
    m.m[4] = s.y;
    m.m[8] = s.z;
    m.m[1] = u.x;
    m.m[5] = u.y;
    m.m[9] = u.z;
    m.m[2] = -f.x;
    m.m[6] = -f.y;
    m.m[10] = -f.z;
    m.m[3] = m.m[7] = m.m[11] = 0.0f;
    m.m[12] = -dot(s, eye);
    m.m[13] = -dot(u, eye);
    // Positive because the third row holds -f.
    m.m[14] = dot(f, eye);
    m.m[15] = 1.0f;
    return m;
}

Matrix4 inverse(const Matrix4& M) {
    // Works on the four groups of four consecutive floats (the columns). That
    // is row reduction of the transpose, which yields the transpose of the
    // inverse, i.e. the inverse again in column-major storage.
    Matrix4 a = M;
    // r starts as the identity, so repeating on it each operation applied to a turns it into the
    // inverse.
    Matrix4 r;
    for (int i = 0; i < 4; ++i) {
        // 5 * i is the diagonal element 4 * i + i of group i.
        const float s = 1.0f / a.m[5 * i];
        for (int k = 0; k < 4; ++k) {
            a.m[4 * i + k] *= s;
            r.m[4 * i + k] *= s;
        }
        // Clears entry i of every other group; after all four passes a is the identity.
        for (int j = 0; j < 4; ++j) {
            if (j == i) continue;
            const float g = a.m[4 * j + i];
            for (int k = 0; k < 4; ++k) {
                a.m[4 * j + k] -= g * a.m[4 * i + k];
                r.m[4 * j + k] -= g * r.m[4 * i + k];
            }
        }
    }
    return r;
}
