#include "recorder/soundtrack.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "data/song/embeddedSong.h"
#include "recorder/ffmpeg.h"
#include "synth/songRender.h"

namespace {

// Renders the embedded song from 0 to `seconds` (or, when `seconds` is 0, to its
// last event plus 3 s of ringing out) into an open file as a WAV.
bool writeSongWav(std::FILE* out, double seconds, std::string& error) {
    synth::SongDirectory dir;
    if (!synth::parseSong(embeddedSong(), embeddedSongSize(), dir, &error)) return false;
    const std::uint64_t frames =
        seconds > 0.0 ? synth::framesOfSeconds(seconds) : synth::defaultRenderLength(dir).frames;
    return synth::renderSongWav(embeddedSong(), embeddedSongSize(), frames, out, &error);
}

}  // namespace

bool writeSongFile(const std::string& path, std::string& error) {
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

bool addSoundtrack(const std::string& videoPath, double from, double to, std::string& error) {
    const char* tmpdir = std::getenv("TMPDIR");
    std::string wavPath = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/orvalune-song-XXXXXX.wav";
    const int wavFd = mkstemps(wavPath.data(), 4);
    if (wavFd < 0) {
        error = "cannot create a temporary file for the soundtrack";
        return false;
    }
    std::FILE* wav = fdopen(wavFd, "wb");
    if (!wav) {
        close(wavFd);
        error = "cannot write the soundtrack to " + wavPath;
    }
    bool ok = wav && writeSongWav(wav, to, error);
    if (wav && std::fclose(wav) != 0 && ok) {
        error = "cannot write the soundtrack to " + wavPath;
        ok = false;
    }
    std::string muxPath = videoPath + ".with-song-XXXXXX.mp4";
    const int muxFd = ok ? mkstemps(muxPath.data(), 4) : -1;
    if (ok && muxFd < 0) {
        error = "cannot create a file beside " + videoPath;
        ok = false;
    }
    if (ok) {
        close(muxFd);
        char start[32];
        std::snprintf(start, sizeof start, "%.6f", from);
        std::string ignored;
        ok = Ffmpeg::run({"-i", ffmpegPath(videoPath), "-ss", start, "-i", ffmpegPath(wavPath), "-map", "0:v", "-map",
                          "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-shortest", ffmpegPath(muxPath)},
                         ignored) &&
             std::rename(muxPath.c_str(), videoPath.c_str()) == 0;
        if (!ok) error = "ffmpeg could not add the soundtrack to " + videoPath;
        std::remove(muxPath.c_str());
    }
    std::remove(wavPath.c_str());
    return ok;
}
