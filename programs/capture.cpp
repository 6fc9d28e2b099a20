// orvalune-capture: the headless recorder. Plays the film in an off-screen GL
// context at a fixed frame rate and writes chosen moments or frame ranges as
// PNG files, a range as a video with its soundtrack through ffmpeg, or the
// soundtrack alone. See --help and recorder/recorder.h.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "recorder/recorder.h"

int main(int argc, char** argv) {
    const int exitCode = runRecorder(std::vector<std::string>(argv + 1, argv + argc));
    // The Demo and its GL objects are never torn down, as in the program
    // itself: the end of the process ends them.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
