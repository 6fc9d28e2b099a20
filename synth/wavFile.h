// WAV files of the synthesizer's output format: 44100 Hz, 16-bit, stereo,
// little-endian, as the offline renderers write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace synth {

// Writes the 44-byte RIFF header for `frames` stereo frames.
void writeWavHeader(std::FILE* out, std::uint32_t frames);

// Appends interleaved samples in little-endian byte order.
void writeWavSamples(std::FILE* out, const std::int16_t* samples, std::size_t count);

} // namespace synth
