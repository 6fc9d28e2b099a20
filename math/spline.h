#pragma once
// Cubic key-frame splines through equally spaced keys (Hermite segments with
// Catmull-Rom tangents). Keys sit at t = 0, 1, ..., count - 1; the keys of one
// channel lie `stride` floats apart so interleaved channels (the camera path
// stores eye xyz and target xyz per key) are evaluated in place.

struct Spline {
    const float* keys = nullptr;  // stride 1
    int count = 0;
};

// t below 0 is taken as 0. t at or beyond the last key returns the last key
// instead of reading past the array; fewer than two keys return key 0 (or 0
// without keys).
float evaluateSpline(const float* keys, int stride, int count, float t);
float evaluate(const Spline& spline, float t);
