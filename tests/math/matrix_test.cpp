/*
 * Exercises the vector and matrix helpers, the frustum built from camera matrices and the
 * transform hierarchy, comparing each against values worked by hand. Matrices are laid out
 * column-major in sixteen floats: translation sits in elements 12 to 14, and the perspective
 * matrix puts -1 in element 11. Two helpers compare matrices element by element and vectors
 * component by component within a tolerance. The frustum tests build planes from matrices and then
 * classify spheres against them. TransformNode chains local matrices through parent pointers when
 * the world matrix is asked for.
 */
#include "math/matrix.h"

#include <gtest/gtest.h>

#include <cmath>

#include "math/constants.h"
#include "math/frustum.h"
#include "math/transformNode.h"

namespace {

// Reports the failing index so a layout mistake points at the row and column involved.
void expectMatrixNear(const Matrix4& expected, const Matrix4& actual, float tolerance = 1e-5f) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(expected[i], actual[i], tolerance) << "element " << i;
}

void expectVectorNear(const Vector3& expected, const Vector3& actual, float tolerance = 1e-5f) {
    EXPECT_NEAR(expected.x, actual.x, tolerance);
    EXPECT_NEAR(expected.y, actual.y, tolerance);
    EXPECT_NEAR(expected.z, actual.z, tolerance);
}

Matrix4 sampleMatrix() {
    Matrix4 m;
    // Element i is i*3%7 - 2.5: element 1 gives 0.5 and element 4 gives 2.5, so the matrix is not
    // symmetric and transposing really moves values.
    for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i * 3 % 7) - 2.5f;
    return m;
}

Matrix4 rigidTransform() {
    // Rotation about a normalized off-axis direction, then a translation: a rigid matrix whose
    // inverse has no trivial pattern.
    return Matrix4::translation({4, -2, 7}) * Matrix4::rotation(0.7f, Vector3(1, 2, 3).normalized());
}

TEST(Vector, CrossAndDotFollowTheRightHandRule) {
    const Vector3 x(1, 0, 0), y(0, 1, 0);
    EXPECT_EQ(Vector3(0, 0, 1), cross(x, y));
    Vector3 out;
    cross(out, y, x);
    EXPECT_EQ(Vector3(0, 0, -1), out);
    EXPECT_FLOAT_EQ(32.0f, dot({1, 2, 3}, {4, 5, 6}));
}

TEST(Vector, NormalizeReturnsOldLengthAndLeavesZeroAlone) {
    Vector3 v(3, 0, 4);
    EXPECT_FLOAT_EQ(5.0f, v.normalize());
    expectVectorNear({0.6f, 0, 0.8f}, v);
    Vector3 zero;
    // A zero vector reports length 0 and stays zero instead of being divided by its length.
    EXPECT_EQ(0.0f, zero.normalize());
    EXPECT_EQ(Vector3(), zero);
}

TEST(Matrix4, IdentityAndTransposeLeaveMatrixUnchanged) {
    const Matrix4 a = sampleMatrix();
    EXPECT_EQ(a, a * identityMatrix4);
    EXPECT_EQ(a, identityMatrix4 * a);
    Matrix4 t = a;
    t.transpose();
    EXPECT_EQ(a[1], t[4]);
    EXPECT_EQ(a, t.transpose());
}

TEST(Matrix4, ProductAppliesRightOperandFirst) {
    const Matrix4 move = Matrix4::translation({1, 0, 0});
    const Matrix4 turn = Matrix4::rotation(kHalfPi, {0, 0, 1});
    // Turn (1,0,0) to (0,1,0), then move: (1,1,0).
    expectVectorNear({1, 1, 0}, transformPoint(move * turn, {1, 0, 0}));
    // Result may alias an operand.
    Matrix4 m = turn;
    // Two quarter turns about z make a half turn, so (1,0,0) must end at (-1,0,0) even though the
    // product is written into its own operand.
    m = m * m;
    expectVectorNear({-1, 0, 0}, transformPoint(m, {1, 0, 0}));
}

TEST(Matrix4, TransformFormsReadTheMatrixAsDocumented) {
    const Matrix4 m = Matrix4::translation({1, 2, 3});
    EXPECT_EQ(Vector3(2, 3, 4), transformPoint(m, {1, 1, 1}));
    // transformDirection leaves out the translation column, so the vector comes back unchanged.
    EXPECT_EQ(Vector3(1, 1, 1), transformDirection(m, {1, 1, 1}));
    Matrix4 rowMajor = m;
    rowMajor.transpose();
    // The row-major form reads the transposed layout, so the transposed matrix gives the same
    // point as the original.
    EXPECT_EQ(Vector3(2, 3, 4), transformPointRowMajor(rowMajor, {1, 1, 1}));
}

TEST(Matrix4, PerspectiveOfNinetyDegrees) {
    // With a 90-degree field of view the focal factor is 1/tan(45°) = 1; with near 1 and far 100,
    // element 10 is -(100+1)/(100-1) and element 14 is -2*100*1/(100-1).
    const Matrix4 p = perspectiveMatrix(90, 1, 1, 100);
    EXPECT_NEAR(1.0f, p[0], 1e-6f);
    EXPECT_NEAR(1.0f, p[5], 1e-6f);
    EXPECT_FLOAT_EQ(-101.0f / 99.0f, p[10]);
    EXPECT_EQ(-1.0f, p[11]);
    EXPECT_FLOAT_EQ(-200.0f / 99.0f, p[14]);
    EXPECT_EQ(0.0f, p[15]);
}

TEST(Matrix4, RotationIsCounterClockwise) {
    const Matrix3 r = Matrix3::rotation(kHalfPi, {0, 0, 1});
    // Column 0 is the image of (1, 0, 0).
    EXPECT_NEAR(0.0f, r[0], 1e-6f);
    EXPECT_NEAR(1.0f, r[1], 1e-6f);
    EXPECT_NEAR(0.0f, r[2], 1e-6f);
    expectVectorNear({0, 1, 0}, transformPoint(Matrix4::rotation(kHalfPi, {0, 0, 1}), {1, 0, 0}));
}

TEST(Matrix4, BuildersMatchTheirClosedForms) {
    // The plane (0,1,0,0) is y = 0, so reflecting through it only negates y.
    const Matrix4 mirror = reflectionMatrix({0, 1, 0, 0});
    EXPECT_EQ(Vector3(2, -3, 4), transformPoint(mirror, {2, 3, 4}));
    // Mirror through y = 5 (plane y - 5 = 0).
    expectVectorNear({0, 8, 0}, transformPoint(reflectionMatrix({0, 1, 0, -5}), {0, 2, 0}));

    // Looking from the origin down -z with y up is already the identity view, so an exact match is
    // required.
    expectMatrixNear(identityMatrix4, viewTowards({0, 0, 0}, {0, 0, -1}, {0, 1, 0}), 0);

    Matrix4 expectedOrtho;
    // Over the cube from -1 to 1 the ortho matrix is the identity except that z is negated.
    expectedOrtho[10] = -1.0f;
    EXPECT_EQ(expectedOrtho, orthoMatrix(-1, 1, -1, 1, -1, 1));

    // A camera at (0, 0, 10) looking at the origin sees the origin 10 units ahead.
    const Matrix4 view = viewTowards({0, 0, 10}, {0, 0, 0}, {0, 1, 0});
    expectVectorNear({0, 0, -10}, transformPoint(view, {0, 0, 0}));
}

TEST(Matrix4, BiasMapsClipCubeToUnitCube) {
    // The bias matrix maps each coordinate c to c*0.5 + 0.5, sending -1 to 0 and 1 to 1.
    expectVectorNear({0, 0, 0}, transformPoint(biasMatrix4, {-1, -1, -1}));
    expectVectorNear({1, 1, 1}, transformPoint(biasMatrix4, {1, 1, 1}));
}

TEST(Matrix4, InverseUndoesRigidTransforms) {
    EXPECT_EQ(identityMatrix4, inverse(identityMatrix4));
    // A pure translation must invert exactly to the opposite translation, with no rounding.
    EXPECT_EQ(Matrix4::translation({-1, -2, -3}), inverse(Matrix4::translation({1, 2, 3})));
    const Matrix4 m = rigidTransform();
    expectMatrixNear(identityMatrix4, m * inverse(m));
    expectMatrixNear(identityMatrix4, inverse(m) * m);
    // A z-up camera off the axes checks the inverse of a general view matrix.
    const Matrix4 camera = viewTowards({5, -3, 2}, {0, 1, 0}, {0, 0, 1});
    expectMatrixNear(identityMatrix4, camera * inverse(camera));
}

TEST(Frustum, PlanesAreOrderedAndNormalized) {
    Frustum frustum;
    EXPECT_EQ(0, frustum.planeCount());
    // Every plane of the unit ortho cube lies one unit from the origin, so after normalizing, each
    // w is 1.
    frustum.buildFromMatrix(orthoMatrix(-1, 1, -1, 1, -1, 1));
    ASSERT_EQ(6, frustum.planeCount());
    // Left plane x >= -1, right plane x <= 1, ..., normals point inwards.
    const Vector3 inward[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, -1}, {0, 0, 1}};
    for (int i = 0; i < 6; ++i) {
        const Plane& p = frustum.plane(i);
        EXPECT_TRUE(p.normalized);
        expectVectorNear(inward[i], p.coefficients.xyz());
        EXPECT_NEAR(1.0f, p.coefficients.w, 1e-6f) << "plane " << i;
    }
}

TEST(Frustum, TestSphereCases) {
    // Camera at the origin looking down -z, near 1, far 100.
    const Frustum frustum(identityMatrix4, identityMatrix4, perspectiveMatrix(90, 1, 1, 100));
    struct Case {
        const char* what;
        Vector4 sphere;
        int expected;
    };
    // With a 90-degree view the left plane is x = z. A centre at (-50, 0, -50) lies on it, so any
    // radius straddles the plane.
    const Case cases[] = {
        {"wholly inside", {0, 0, -50, 1}, kSphereInside},
        {"behind the camera", {0, 0, 10, 1}, kSphereOutside},
        {"far to the left", {-500, 0, -50, 1}, kSphereOutside},
        {"straddles left plane", {-50, 0, -50, 5}, kSphereIntersecting},
        // The left plane is examined first, so the far plane is never reached.
        {"straddles left, beyond far", {-150, 0, -150, 60}, kSphereIntersecting},
        // On the near plane with radius 0: neither outside nor intersecting.
        {"point on near plane", {0, 0, -1, 0}, kSphereInside},
    };
    for (const Case& c : cases) EXPECT_EQ(c.expected, frustum.testSphere(c.sphere)) << c.what;
}

TEST(Frustum, ModelMatrixMovesCentreNotRadius) {
    const Frustum frustum(identityMatrix4, identityMatrix4, perspectiveMatrix(90, 1, 1, 100));
    const Vector4 sphere(0, 0, 10, 1);
    // The centre at z = 10 lies behind the camera; translating by -60 puts it at z = -50, well
    // inside.
    EXPECT_EQ(kSphereOutside, frustum.testSphere(sphere));
    EXPECT_EQ(kSphereInside, frustum.testSphere(sphere, Matrix4::translation({0, 0, -60})));
    // A scaling model does not grow the radius.
    EXPECT_EQ(kSphereInside, frustum.testSphere({0, 0, -5, 1}, Matrix4::scale({10, 10, 10})));
}

TEST(TransformNode, WorldMatrixAppliesParentsLast) {
    TransformNode root;
    root.local = Matrix4::translation({10, 0, 0});
    // addChild returns the new node with its parent already set and an identity local matrix.
    TransformNode* arm = root.addChild();
    EXPECT_EQ(&root, arm->parent);
    EXPECT_EQ(identityMatrix4, arm->local);
    arm->local = Matrix4::rotation(kHalfPi, {0, 0, 1});
    TransformNode* hand = arm->addChild();
    hand->local = Matrix4::translation({1, 0, 0});
    // The hand belongs to the arm, so the root holds only one child.
    ASSERT_EQ(1u, root.children.size());
    // Hand origin: (1,0,0) turned to (0,1,0), then moved to (10,1,0).
    expectVectorNear({10, 1, 0}, transformPoint(hand->worldMatrix(), {0, 0, 0}));
    // Changes to a parent show up on the next evaluation.
    root.local = identityMatrix4;
    // worldMatrix is recomputed from the parent chain on each call, so nothing cached needs
    // invalidating.
    expectVectorNear({0, 1, 0}, transformPoint(hand->worldMatrix(), {0, 0, 0}));
}

}  // namespace
