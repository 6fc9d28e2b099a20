// orvalune-capture: the headless recorder. Plays the film in an off-screen GL
// context at a fixed frame rate and writes chosen moments or frame ranges as
// PNG files, a range as a video with its soundtrack through ffmpeg, or the
// soundtrack alone. See --help and recorder/recorder.h.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "orvaluneVersion.h"
#include "recorder/options.h"
#include "recorder/recorder.h"

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    for (const std::string& arg : args) {
        if (arg == "--version") {
            std::printf("orvalune-capture %s\n", ORVALUNE_VERSION);
            return 0;
        }
    }
    // The help text, which the recorder prints, comes after the version.
    CaptureOptions options;
    std::string error;
    if (parseCaptureOptions(args, options, error) && options.help) {
        std::printf("orvalune-capture %s\n", ORVALUNE_VERSION);
    }
    const int exitCode = runRecorder(args);
    // The Demo and its GL objects are never torn down, as in the program
    // itself: the end of the process ends them.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
