/*
 * Builds the sky's geodesic sphere as a flat list of triangles, then picks and orders the parts
 * the sky is drawn on. buildGeodesicSphere sizes an icosahedron so its apexes sit at the radius.
 * It then repeatedly splits each triangle into nine with subdivideTriangle and pushes every corner
 * out to the radius. selectTrianglesAbove keeps a cap. sortByLowestCorner must run before
 * countReachingBelow, whose binary search relies on that order.
 */
#include "landscape/skyDome.h"

#include <algorithm>
#include <cmath>

#include "math/constants.h"

TriangleSoup buildIcosahedron(float size) {
    const float theta = kPi / 5.0f;
    // The circumradius of a regular pentagon with side size; c then makes each apex edge size
    // long.
    const float ringRadius = size / (2.0f * std::sin(theta));
    const float c = std::sqrt(size * size - ringRadius * ringRadius);
    const float b = size * std::sqrt(3.0f) * 0.25f;
    const float e = b + c;

    Vector3 upper[5], lower[5];
    for (int k = 0; k < 5; ++k) {
        const float a = static_cast<float>(k) * 2.0f * theta;
        upper[k] = {ringRadius * std::cos(a), ringRadius * std::sin(a), b};
        lower[k] = {ringRadius * std::cos(a + theta), ringRadius * std::sin(a + theta), -b};
    }
    const Vector3 top{0.0f, 0.0f, e}, bottom{0.0f, 0.0f, -e};

    TriangleSoup triangles(20);
    for (int k = 0; k < 5; ++k) {
        const int next = (k + 1) % 5;
        // Slots 0 to 9 form the band between the rings, 10 to 14 the upper cap and 15 to 19 the
        // lower cap.
        triangles[2 * k] = {{upper[k], upper[next], lower[k]}};
        triangles[2 * k + 1] = {{lower[k], lower[next], upper[next]}};
        triangles[10 + k] = {{upper[k], upper[next], top}};
        triangles[15 + k] = {{lower[k], lower[next], bottom}};
    }
    return triangles;
}

void subdivideTriangle(const SkyTriangle& triangle, TriangleSoup& out) {
    const Vector3& p = triangle.corners[0];
    const Vector3& q = triangle.corners[1];
    const Vector3& r = triangle.corners[2];
    const float third = 1.0f / 3.0f, twoThirds = 2.0f / 3.0f;
    const Vector3 pq1 = p + (q - p) * third, pq2 = p + (q - p) * twoThirds;
    const Vector3 qr1 = q + (r - q) * third, qr2 = q + (r - q) * twoThirds;
    const Vector3 pr1 = p + (r - p) * third, pr2 = p + (r - p) * twoThirds;
    // The centroid is a corner of six of the nine triangles, and each original corner is a corner
    // of one.
    const Vector3 g = (p + q + r) * third;
    out.push_back({{p, pq1, pr1}});
    out.push_back({{pq1, pq2, g}});
    out.push_back({{pq1, g, pr1}});
    out.push_back({{pr1, pr2, g}});
    out.push_back({{pq2, q, qr1}});
    out.push_back({{pq2, g, qr1}});
    out.push_back({{qr1, g, qr2}});
    out.push_back({{pr2, g, qr2}});
    out.push_back({{pr2, r, qr2}});
}

TriangleSoup buildGeodesicSphere(float radius, int subdivisions) {
    const float sinTheta = std::sin(kPi / 5.0f);
    // Inverts e = size (sqrt(3) / 4 + sqrt(1 - 1 / (4 sin^2(pi/5)))) from buildIcosahedron, so the
    // apexes land at radius.
    const float size = radius / (std::sqrt(3.0f) * 0.25f + std::sqrt(1.0f - 1.0f / (4.0f * sinTheta * sinTheta)));
    TriangleSoup triangles = buildIcosahedron(size);
    for (int pass = 0; pass < subdivisions; ++pass) {
        TriangleSoup finer;
        finer.reserve(triangles.size() * 9);
        for (const SkyTriangle& triangle : triangles) subdivideTriangle(triangle, finer);
        for (SkyTriangle& triangle : finer)
            for (Vector3& corner : triangle.corners) corner *= radius / corner.length();
        triangles.swap(finer);
    }
    return triangles;
}

TriangleSoup selectTrianglesAbove(const TriangleSoup& triangles, float threshold) {
    TriangleSoup selected;
    for (const SkyTriangle& triangle : triangles) {
        if (triangle.corners[0].z > threshold && triangle.corners[1].z > threshold && triangle.corners[2].z > threshold)
            selected.push_back(triangle);
    }
    return selected;
}

float lowestCorner(const SkyTriangle& triangle) {
    return std::min(triangle.corners[0].z, std::min(triangle.corners[1].z, triangle.corners[2].z));
}

void sortByLowestCorner(TriangleSoup& triangles) {
    std::stable_sort(triangles.begin(), triangles.end(),
                     [](const SkyTriangle& a, const SkyTriangle& b) { return lowestCorner(a) < lowestCorner(b); });
}

int countReachingBelow(const TriangleSoup& sorted, float z) {
    const auto end =
        std::partition_point(sorted.begin(), sorted.end(), [z](const SkyTriangle& t) { return lowestCorner(t) < z; });
    return static_cast<int>(end - sorted.begin());
}
