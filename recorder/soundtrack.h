// The film's soundtrack: the demo's embedded song rendered offline (the same
// render loop as orvalune-song's), alone as a WAV file or added to a video.
#pragma once

#include <string>

// Writes the whole song (to its last event plus 3 s of ringing out) to `path`
// as a 44100 Hz 16-bit stereo WAV file. False with a one-line reason.
bool writeSongFile(const std::string& path, std::string& error);

// Adds the song's stretch from `from` to `to` seconds to the finished video at
// `videoPath` as an AAC track. The song goes to an exclusively created
// temporary WAV in $TMPDIR (else /tmp), ffmpeg muxes both into a new file
// beside the video, which then replaces it. The temporary files are removed
// in any case; on failure the video is left as it was.
bool addSoundtrack(const std::string& videoPath, double from, double to, std::string& error);
