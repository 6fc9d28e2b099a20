// The film's soundtrack: the demo's embedded song rendered offline (the same
// render loop as orvalune-song's), alone as a WAV file or added to a video.
#pragma once

#include <string>

// Writes the whole song (to its last event plus 3 s of ringing out) to `path`
// as a 44100 Hz 16-bit stereo WAV file, beside it first and renamed over it
// when complete. False with a one-line reason; the old file is then as it was.
bool writeSongFile(const std::string& path, std::string& error);

// Muxes the finished, silent video `videoOnlyPath` with the song's stretch from
// `from` to `to` seconds as an AAC track into `outputPath` (a file of the same
// container, which ffmpeg overwrites). The song goes to an exclusively created
// temporary WAV in $TMPDIR (else /tmp), removed in any case. False with a
// one-line reason.
bool muxSoundtrack(const std::string& videoOnlyPath, const std::string& outputPath, double from, double to,
                   std::string& error);
