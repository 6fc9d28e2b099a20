/*
 * Keeps one process-wide lookup; getProcAddress forwards names to it and returns nullptr when none
 * is registered or name is null.
 */
#include "platform/glproc.h"

namespace {
ProcAddressLoader currentLoader = nullptr;
}

ProcAddressLoader setProcAddressLoader(ProcAddressLoader loader) {
    const ProcAddressLoader previous = currentLoader;
    currentLoader = loader;
    return previous;
}

void* getProcAddress(const char* name) {
    if (!currentLoader || !name) return nullptr;
    return currentLoader(name);
}
