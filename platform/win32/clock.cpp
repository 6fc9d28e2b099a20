// The clock on Windows: the performance counter.
#include "platform/clock.h"

#include <windows.h>

namespace {

std::int64_t counterNow() {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

}  // namespace

std::int32_t clockMilliseconds() {
    // Fetched once: the frequency is fixed while the system runs.
    static const std::int64_t frequency = [] {
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        return value.QuadPart > 0 ? value.QuadPart : 1;
    }();
    // Counted from the first call, like the Linux clock, so the value stays far from
    // the 32-bit limit however long the machine has run. Whole and partial seconds
    // are converted apart so that no product can overflow.
    static const std::int64_t origin = counterNow();
    const std::int64_t ticks = counterNow() - origin;
    const std::int64_t milliseconds = ticks / frequency * 1000 + ticks % frequency * 1000 / frequency;
    return static_cast<std::int32_t>(milliseconds);
}
