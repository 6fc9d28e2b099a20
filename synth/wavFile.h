// WAV files of the synthesizer's output format: 44100 Hz, 16-bit, stereo,
// little-endian, as the offline renderers write them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace synth {

// The most frames a WAV file can describe: its RIFF size field (36 + data bytes) is a
// 32-bit number. About 6.8 hours.
constexpr std::uint64_t kMaxWavFrames = (0xFFFFFFFFull - 36) / 4;

// Writes the 44-byte RIFF header for `frames` stereo frames. Writes nothing and returns
// false when the sizes would not fit the header's 32-bit fields.
bool writeWavHeader(std::FILE* out, std::uint64_t frames);

// Appends interleaved samples in little-endian byte order.
void writeWavSamples(std::FILE* out, const std::int16_t* samples, std::size_t count);

}  // namespace synth
