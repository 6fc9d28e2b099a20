// Offline rendering of a song into a WAV file: the live player, the sound output's
// float-to-sample conversion, 44100 Hz 16-bit stereo. The song tool and the recorder's
// soundtrack both render through here.
//
//   synth::SongDirectory dir;                     // parsed song
//   const synth::RenderLength length = synth::defaultRenderLength(dir);
//   if (!synth::renderSongWav(bytes, size, length.frames, file, &error)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "synth/song.h"

namespace synth {

// The longest render anyone asks for by default or by number: one hour.
constexpr double kMaxRenderSeconds = 3600.0;
// What a render without a length adds after the last event, for the notes to ring out.
constexpr double kRingOutSeconds = 3.0;

// Frames from the start of the song to its last event, found by running the
// sequencer alone (no synthesis).
std::uint64_t songEndFrame(const SongDirectory& song);

struct RenderLength {
    std::uint64_t frames = 0;
    std::uint64_t wanted = 0;  // the last event plus the ring-out, before the cap
    bool capped = false;       // wanted is longer than kMaxRenderSeconds
};
// The length of a render that is not given one: the last event plus kRingOutSeconds,
// at most kMaxRenderSeconds.
RenderLength defaultRenderLength(const SongDirectory& song);

// Frames of a length in seconds, rounded to the nearest frame.
std::uint64_t framesOfSeconds(double seconds);

// What a render found: how the voices went and how loud it got.
struct RenderReport {
    int mostActiveVoices = 0;
    std::uint32_t heldNotesStolen = 0;        // a note took a voice whose key was held
    std::uint32_t takenFromOtherChannel = 0;  // a note took a sounding voice of another channel
    std::uint32_t releasesCut = 0;            // a note took a voice in its release
    int peakSample = 0;                       // largest 16-bit sample magnitude written
};

// Called every few hundred milliseconds of audio with the frames done and the total.
using RenderProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Renders the first `frames` frames of the song (from tick 0 with a fresh engine) into
// `out` as a complete WAV file. False with a one-line reason for a damaged song, a
// length the WAV format cannot describe (kMaxWavFrames) or a failed write; nothing is
// written in the first two cases.
bool renderSongWav(const std::uint8_t* song, std::size_t size, std::uint64_t frames, std::FILE* out, std::string* error,
                   const RenderProgress& progress = {}, RenderReport* report = nullptr);

}  // namespace synth
