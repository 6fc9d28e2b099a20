/*
 * Derives the overall light level from the sun's position, never letting it fall below about 0.32.
 */
#include "landscape/skyState.h"

#include <cmath>

float lightLevelForSun(const Vector3& sunPosition) {
    const float v = (sunPosition.z + 100000.0f) / sunPosition.length();
    float level = 0.266f;
    if (v > 0.0f) {
        const float p = std::pow(v, 0.1f);
        if (p > 0.266f) level = p;
    }
    return 1.2f * level;
}
