// The main loop's timer, shared by every window backend that keeps its own.
#include "platform/window.h"

std::uint32_t nextTickDue(std::uint32_t due, std::uint32_t now, int periodMilliseconds) {
    const std::uint32_t next = due + static_cast<std::uint32_t>(periodMilliseconds);
    // Differences, not values, so the comparison holds across the clock's wrap.
    return static_cast<std::int32_t>(now - next) > 0 ? now : next;
}
