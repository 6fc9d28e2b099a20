/*
 * Evaluates one spline channel: the integer part of t picks the segment, and the fraction picks
 * the point on that segment's cubic.
 */
#include "math/spline.h"

float evaluateSpline(const float* keys, int stride, int count, float t) {
    if (count <= 0) return 0.0f;
    if (count == 1) return keys[0];
    if (t < 0.0f) t = 0.0f;
    int i = static_cast<int>(t);
    float f = t - static_cast<float>(i);
    if (i >= count - 1) {
        // At or past the last key: end of the last segment.
        i = count - 2;
        f = 1.0f;
    }
    auto key = [&](int j) { return keys[j * stride]; };
    const float P0 = key(i);
    const float P1 = key(i + 1);
    // These are central-difference tangents, except that the first segment starts with its own
    // slope and the last segment's end tangent reuses m0.
    const float m0 = i > 0 ? (P1 - key(i - 1)) * 0.5f : P1 - P0;
    const float m1 = i + 1 < count - 1 ? (key(i + 2) - P0) * 0.5f : m0;
    const float c0 = P0;
    const float c1 = m0;
    const float c3 = m0 + m1 - 2.0f * (P1 - P0);
    const float c2 = P1 - P0 - m0 - c3;
    const float f2 = f * f;
    const float f3 = f2 * f;
    // Example: keys 0, 1, 4 at t = 0.5 give m0 = 1, m1 = 2, c3 = 1 and c2 = -1, so the result is
    // 0.375.
    return c0 * 1.0f + c1 * f + c2 * f2 + c3 * f3;
}

float evaluate(const Spline& spline, float t) { return evaluateSpline(spline.keys, 1, spline.count, t); }
