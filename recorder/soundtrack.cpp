#include "recorder/soundtrack.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "data/song/embeddedSong.h"
#include "platform/safeOutput.h"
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
    SafeOutput out(path);
    if (!out.open(error)) return false;
    const bool rendered = writeSongWav(out.file(), 0.0, error);
    // A failed write is told by commit(), with its reason.
    if (!rendered && !std::ferror(out.file())) return false;
    return out.commit(error);
}

bool muxSoundtrack(const std::string& videoOnlyPath, const std::string& outputPath, double from, double to,
                   std::string& error) {
    const char* tmpdir = std::getenv("TMPDIR");
    // Never committed: the file lives while ffmpeg reads it and goes with `wav`,
    // or with a signal.
    SafeOutput wav(std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/orvalune-soundtrack.wav");
    if (!wav.open(error)) return false;
    const bool rendered = writeSongWav(wav.file(), to, error);
    if (!rendered || std::fflush(wav.file()) != 0 || std::ferror(wav.file())) {
        if (rendered) error = "cannot write the soundtrack to " + wav.temporaryPath();
        return false;
    }
    char start[32];
    std::snprintf(start, sizeof start, "%.6f", from);
    std::string why;
    if (!Ffmpeg::run(
            {"-i", ffmpegPath(videoOnlyPath), "-ss", start, "-i", ffmpegPath(wav.temporaryPath()), "-map", "0:v",
             "-map", "1:a", "-c:v", "copy", "-c:a", "aac", "-b:a", "192k", "-shortest", ffmpegPath(outputPath)},
            why)) {
        error = "ffmpeg could not add the soundtrack: " + why;
        return false;
    }
    return true;
}
