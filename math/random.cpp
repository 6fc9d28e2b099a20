#include "math/random.h"

#include <cmath>

namespace {
thread_local std::uint32_t state = 1;
}

void randomSeed(std::uint32_t seed) { state = seed; }

std::uint32_t randomState() { return state; }

int randomNext() {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7fffu);
}

float random01() { return static_cast<float>(randomNext()) * (1.0f / 32767.0f); }

float randomRange(float a, float b) { return a + random01() * (b - a); }

float randomSign() {
    // Never 0: random01 is k/32767 and 32767 is odd, so it is never 0.5.
    const float r = random01() - 0.5f;
    return r / std::fabs(r);
}

float randomGaussian(float mean, float deviation) {
    const float u = random01() - 0.5f;
    float v = random01();
    // ln 0 would make the result infinite; the smallest non-zero draw stands
    // in for it, so the sequence of draws is unchanged.
    if (v == 0.0f) v = 1.0f / 32767.0f;
    return mean + deviation * std::sqrt(-2.0f * std::log(v)) * (u / std::fabs(u));
}
