#pragma once
// The sky sphere: a geodesic sphere grown from an icosahedron by trisecting
// every triangle edge, and the caps of it that the sky is drawn on. All
// geometry is a plain triangle soup (three corners per triangle, no indices).

#include <vector>

#include "math/vector.h"

struct SkyTriangle {
    Vector3 corners[3];
};
static_assert(sizeof(SkyTriangle) == 36, "drawn straight from client memory");

using TriangleSoup = std::vector<SkyTriangle>;

// 20 triangles: apexes at (0, 0, +-e), two rings of five at heights +-b
// (the lower ring turned by pi/5), `size` setting the proportions.
TriangleSoup buildIcosahedron(float size);

// Splits one triangle into nine at the thirds of its edges and its centroid.
void subdivideTriangle(const SkyTriangle& triangle, TriangleSoup& out);

// An icosahedron whose apexes lie at `radius`, subdivided `subdivisions`
// times with every corner moved onto the sphere after each pass:
// 20 * 9^subdivisions triangles. Zero subdivisions return the icosahedron
// as built.
TriangleSoup buildGeodesicSphere(float radius, int subdivisions);

// The triangles whose three corners all lie strictly above z = threshold,
// in input order.
TriangleSoup selectTrianglesAbove(const TriangleSoup& triangles, float threshold);

// The lowest z of a triangle's corners.
float lowestCorner(const SkyTriangle& triangle);
// Orders the triangles by their lowest corner, lowest first (stable).
void sortByLowestCorner(TriangleSoup& triangles);
// How many leading triangles of a soup sorted by sortByLowestCorner reach
// below z: every later triangle lies wholly at or above it.
int countReachingBelow(const TriangleSoup& sorted, float z);
