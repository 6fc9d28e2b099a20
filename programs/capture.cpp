// orvalune-capture: the headless recorder. Plays the film in an off-screen GL
// context at a fixed frame rate and writes chosen moments or frame ranges as
// PNG files, or a range as a video through ffmpeg. See --help.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "demo/capture.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    CaptureOptions options;
    std::string error;
    if (!parseCaptureOptions(args, options, error)) {
        std::fprintf(stderr, "orvalune-capture: %s\n", error.c_str());
        return 1;
    }
    if (options.help) {
        std::fputs(captureUsage().c_str(), stdout);
        return 0;
    }
    const int exitCode = runCapture(options);
    // The Demo and its GL objects are never torn down, as in the program
    // itself: the end of the process ends them.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
