/*
 * Reports whole milliseconds since the first call, measured on the monotonic clock.
 */
#include "platform/clock.h"

#include <time.h>

namespace {

std::int64_t monotonicMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

}  // namespace

std::int32_t clockMilliseconds() {
    // Initialised once, in a thread-safe way, during the first call, so that call returns 0.
    static const std::int64_t origin = monotonicMilliseconds();
    return static_cast<std::int32_t>(monotonicMilliseconds() - origin);
}
