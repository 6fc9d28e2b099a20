// orvalune-capture: the headless recorder. Plays the film in an off-screen GL
// context at a fixed frame rate and writes chosen moments or frame ranges as
// PNG files, or a range as a video through ffmpeg. See --help.
//
// The soundtrack: --song OUT.wav renders the embedded song offline with the
// demo's own player, and a --video gets the song of its time range muxed in.

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/song/embeddedSong.h"
#include "recorder/recorder.h"
#include "synth/songRender.h"

extern char** environ;

namespace {

// Renders the embedded song from 0 to `seconds` (or, when `seconds` is 0, to its
// last event plus 3 s of ringing out) into an open file as a 44100 Hz 16-bit stereo
// WAV, with the song tool's own render loop.
bool writeSongWav(std::FILE* out, double seconds, std::string& error) {
    synth::SongDirectory dir;
    if (!synth::parseSong(embeddedSong(), embeddedSongSize(), dir, &error)) return false;
    const std::uint64_t frames = seconds > 0.0 ? synth::framesOfSeconds(seconds) : synth::defaultRenderLength(dir).frames;
    return synth::renderSongWav(embeddedSong(), embeddedSongSize(), frames, out, &error);
}

bool renderSongFile(const std::string& path, std::string& error) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
        error = "cannot write " + path;
        return false;
    }
    const bool ok = writeSongWav(out, 0.0, error);
    if (std::fclose(out) != 0 && ok) {
        error = "cannot write " + path;
        return false;
    }
    return ok;
}

// Runs a program with an argument vector (no shell) and waits for it.
bool runProgram(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {}
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A name that ffmpeg never reads as an option or a protocol.
std::string plainPath(const std::string& path) {
    return path.empty() || path[0] == '/' ? path : "./" + path;
}

// Adds the song's stretch from..to to a finished video: the song goes to an
// exclusively created temporary WAV, ffmpeg muxes both into a new file beside
// the video, which then replaces it. Temporary files are removed in any case.
bool muxSong(const CaptureOptions& options, std::string& error) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string wavPath = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/orvalune-song-XXXXXX.wav";
    const int wavFd = mkstemps(wavPath.data(), 4);
    if (wavFd < 0) {
        error = "cannot create a temporary file for the soundtrack";
        return false;
    }
    std::FILE* wav = fdopen(wavFd, "wb");
    bool ok = wav && writeSongWav(wav, options.to, error);
    if (wav) std::fclose(wav);
    std::string muxPath = options.videoPath + ".with-song-XXXXXX.mp4";
    const int muxFd = ok ? mkstemps(muxPath.data(), 4) : -1;
    if (ok && muxFd < 0) {
        error = "cannot create a file beside " + options.videoPath;
        ok = false;
    }
    if (ok) {
        close(muxFd);
        char from[32];
        std::snprintf(from, sizeof from, "%.6f", options.from);
        ok = runProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i",
                         plainPath(options.videoPath), "-ss", from, "-i", plainPath(wavPath), "-map",
                         "0:v", "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k",
                         "-shortest", plainPath(muxPath)}) &&
             std::rename(muxPath.c_str(), options.videoPath.c_str()) == 0;
        if (!ok) error = "ffmpeg could not add the soundtrack to " + options.videoPath;
        std::remove(muxPath.c_str());
    }
    std::remove(wavPath.c_str());
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    // --song OUT.wav is handled here; everything else goes to the recorder.
    std::vector<std::string> args;
    std::string songPath;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--song") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "orvalune-capture: --song needs a value\n");
                return 1;
            }
            songPath = argv[++i];
        } else {
            args.push_back(argv[i]);
        }
    }
    CaptureOptions options;
    std::string error;
    if (!songPath.empty() && args.empty()) {
        if (!renderSongFile(songPath, error)) {
            std::fprintf(stderr, "orvalune-capture: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n", songPath.c_str());
        return 0;
    }
    if (!parseCaptureOptions(args, options, error)) {
        std::fprintf(stderr, "orvalune-capture: %s\n", error.c_str());
        return 1;
    }
    if (options.help) {
        std::fputs(captureUsage().c_str(), stdout);
        std::fputs("\nThe soundtrack:\n"
                   "  --song OUT.wav    render the demo's song to a 44100 Hz 16-bit stereo WAV file\n"
                   "                    (to its last note plus 3 s); alone or with other options\n"
                   "  A --video gets the song of its --from/--to range as its sound track (AAC).\n",
                   stdout);
        return 0;
    }
    if (!songPath.empty() && !renderSongFile(songPath, error)) {
        std::fprintf(stderr, "orvalune-capture: %s\n", error.c_str());
        return 1;
    }
    int exitCode = runCapture(options);
    if (exitCode == 0 && !options.videoPath.empty() && !muxSong(options, error)) {
        std::fprintf(stderr, "orvalune-capture: %s\n", error.c_str());
        exitCode = 1;
    }
    // The Demo and its GL objects are never torn down, as in the program
    // itself: the end of the process ends them.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}
