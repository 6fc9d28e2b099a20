#pragma once
// The program's clock: whole milliseconds from a monotonic source.

#include <cstdint>

// Whole milliseconds since an arbitrary origin (the first call in the process),
// from CLOCK_MONOTONIC; never goes backwards. Measuring from the first call
// keeps the value far from the 32-bit limit however long the machine has run.
std::int32_t clockMilliseconds();
