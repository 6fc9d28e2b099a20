// orvalune: the demo. Reads no command line, environment or file; asks in its
// Preferences dialog, plays the film, ends after the last scene or on Escape.

#include "shell/entry.h"

#include <cstdio>
#include <cstdlib>

int main() {
    const int exitCode = orvaluneMain();
    // The Demo, its GL objects and the sound thread are never torn down: the end of
    // the process ends them. Leaving without static destructors keeps those from
    // running while the sound thread may still be playing.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
