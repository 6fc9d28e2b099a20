// orvalune: the demo. Reads no environment or file; asks in its Preferences dialog,
// plays the film, ends after the last scene or on Escape. Its command line is ignored
// but for a first argument --version or --help, which prints that and ends at once,
// before any window: what installers, package tools and people at a terminal ask.

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "orvaluneVersion.h"
#include "shell/entry.h"

namespace {

const char kHelp[] =
    "usage: orvalune\n"
    "       orvalune --version | --help\n"
    "\n"
    "A real-time demo: a four-minute film rendered live with OpenGL, with music from its\n"
    "own software synthesizer. It takes no options: a Preferences dialog asks for the\n"
    "resolution and for full screen or a window; then it loads (one dot per stage) and\n"
    "plays the film, and ends after the last scene. Escape ends it at any time.\n"
    "Other arguments are ignored.\n"
    "\n"
    "Exit code 0 when the film ends, on Escape, on Cancel in the dialog and when the\n"
    "display refuses the full-screen mode; 1 with one line on stderr without a display,\n"
    "a window or an OpenGL context with what the film needs.\n";

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("orvalune %s\n", ORVALUNE_VERSION);
        return 0;
    }
    if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
        std::printf("orvalune %s\n\n%s", ORVALUNE_VERSION, kHelp);
        return 0;
    }
    const int exitCode = orvaluneMain();
    // The Demo, its GL objects and the sound thread are never torn down: the end of
    // the process ends them. Leaving without static destructors keeps those from
    // running while the sound thread may still be playing.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
