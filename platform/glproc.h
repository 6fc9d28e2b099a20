#pragma once
// GL entry points by name. Whichever context backend is current (the SDL
// window or the headless EGL context) registers its own lookup here when it
// makes its context current; the GL layer then asks for names through
// getProcAddress without knowing which backend is in use.

using ProcAddressLoader = void* (*)(const char* name);

// Registers the lookup of the current context; nullptr unregisters. Returns
// the lookup registered before.
ProcAddressLoader setProcAddressLoader(ProcAddressLoader loader);

// The entry point `name` of the current context, or nullptr when the driver
// does not know it or no backend has registered a lookup.
void* getProcAddress(const char* name);
