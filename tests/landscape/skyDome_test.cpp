/*
 * Checks the geodesic sky sphere: an icosahedron of 20 triangles, subdivisions that split every
 * triangle into nine with all corners kept on the radius, selection of triangles wholly above a
 * height, and sorting by lowest corner so that a prefix count covers exactly those reaching below
 * a height.
 */
#include "landscape/skyDome.h"

#include <gtest/gtest.h>

TEST(SkyDome, IcosahedronAndItsSubdivisions) {
    const TriangleSoup ico = buildGeodesicSphere(500000.0f, 0);
    ASSERT_EQ(ico.size(), 20u);
    EXPECT_NEAR(ico[10].corners[2].z, 500000.0f, 1.0f);  // the apex lies at the radius
    EXPECT_NEAR(ico[15].corners[2].z, -500000.0f, 1.0f);
    EXPECT_EQ(ico[0].corners[0], ico[10].corners[0]);  // shared ring corner

    for (int subdivisions : {1, 3}) {
        const TriangleSoup sphere = buildGeodesicSphere(500000.0f, subdivisions);
        // Each subdivision splits every triangle into nine: 20 × 9 = 180, and 20 × 9 × 9 × 9 =
        // 14580.
        EXPECT_EQ(sphere.size(), subdivisions == 1 ? 180u : 14580u);
        for (const SkyTriangle& triangle : sphere)
            for (const Vector3& corner : triangle.corners) ASSERT_NEAR(corner.length(), 500000.0f, 1.0f);
    }
}

TEST(SkyDome, SubdivisionKeepsTheTriangleOrder) {
    // Edges of length 3 put the third-points on whole numbers: pq1 = (1,0,0), pr1 = (0,1,0), and
    // the centroid is (1,1,0).
    const SkyTriangle t{{{0, 0, 0}, {3, 0, 0}, {0, 3, 0}}};
    TriangleSoup nine;
    subdivideTriangle(t, nine);
    ASSERT_EQ(nine.size(), 9u);
    EXPECT_EQ(nine[0].corners[0], Vector3(0, 0, 0));  // (P, pq1, pr1)
    EXPECT_EQ(nine[0].corners[1], Vector3(1, 0, 0));
    EXPECT_EQ(nine[0].corners[2], Vector3(0, 1, 0));
    EXPECT_EQ(nine[4].corners[1], Vector3(3, 0, 0));  // (pq2, Q, qr1)
    EXPECT_EQ(nine[8].corners[1], Vector3(0, 3, 0));  // (pr2, R, qr2)
    EXPECT_EQ(nine[1].corners[2], Vector3(1, 1, 0));  // the centroid
}

TEST(SkyDome, SelectTrianglesAboveThresholds) {
    const TriangleSoup sphere = buildGeodesicSphere(500000.0f, 3);
    // A threshold above the radius keeps nothing; one below minus the radius keeps every triangle.
    EXPECT_TRUE(selectTrianglesAbove(sphere, 500001.0f).empty());
    EXPECT_EQ(selectTrianglesAbove(sphere, -500001.0f).size(), sphere.size());

    const TriangleSoup upper = selectTrianglesAbove(sphere, 50000.0f);
    const TriangleSoup lower = selectTrianglesAbove(sphere, -20000.0f);
    EXPECT_GT(upper.size(), 0u);
    EXPECT_GT(lower.size(), upper.size());
    EXPECT_LT(lower.size(), sphere.size());
    for (const SkyTriangle& t : upper)
        for (const Vector3& c : t.corners) ASSERT_GT(c.z, 50000.0f);

    // A corner exactly at the threshold keeps the triangle out; order is kept.
    const TriangleSoup few{
        {{{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}}, {{{0, 0, 5}, {1, 0, 2}, {0, 1, 5}}}, {{{0, 0, 7}, {1, 0, 6}, {0, 1, 9}}}};
    // The second triangle's corner at z = 2 equals the threshold and drops it, so kept[1] is the
    // third triangle, whose top corner is 9.
    const TriangleSoup kept = selectTrianglesAbove(few, 2.0f);
    ASSERT_EQ(kept.size(), 2u);
    EXPECT_EQ(kept[1].corners[2].z, 9.0f);
}

TEST(SkyDome, SortedByLowestCornerTheTrianglesBelowAHeightComeFirst) {
    TriangleSoup lower = selectTrianglesAbove(buildGeodesicSphere(500000.0f, 2), -20000.0f);
    const std::size_t size = lower.size();
    sortByLowestCorner(lower);
    ASSERT_EQ(lower.size(), size);
    for (float z : {-30000.0f, 0.0f, 1234.5f, 250000.0f, 600000.0f}) {
        const int count = countReachingBelow(lower, z);
        int below = 0;
        for (int k = 0; k < static_cast<int>(lower.size()); ++k) {
            if (lowestCorner(lower[k]) < z) {
                ++below;
                EXPECT_LT(k, count) << z;
            }
        }
        EXPECT_EQ(count, below) << z;
    }
    // Every triangle kept above -20000 has all corners above -30000, so none counts; 600000 lies
    // beyond the radius, so all do.
    EXPECT_EQ(countReachingBelow(lower, -30000.0f), 0);
    EXPECT_EQ(countReachingBelow(lower, 600000.0f), static_cast<int>(size));
}
