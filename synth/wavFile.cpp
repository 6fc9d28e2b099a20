/*
 * Writes a 44-byte WAV header and 16-bit sample data to a stdio stream, byte by byte in
 * little-endian order, so the bytes do not depend on the host's byte order. Callers write the
 * header first with the total frame count, then the interleaved samples, which must add up to two
 * per frame.
 */
#include "synth/wavFile.h"

#include <vector>

namespace synth {
namespace {

void putU32(std::FILE* f, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) std::fputc(int(v >> (8 * i)) & 0xFF, f);
}
void putU16(std::FILE* f, std::uint16_t v) {
    std::fputc(v & 0xFF, f);
    std::fputc(v >> 8, f);
}

}  // namespace

bool writeWavHeader(std::FILE* out, std::uint64_t frames) {
    if (frames > kMaxWavFrames) return false;
    // The limit check keeps this product within 32 bits and leaves room for the 36 added below:
    // kMaxWavFrames * 4 is 4294967256, at most 0xFFFFFFFF - 36.
    const auto dataBytes = static_cast<std::uint32_t>(frames * 4);
    std::fwrite("RIFF", 1, 4, out);
    putU32(out, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, out);
    putU32(out, 16);
    putU16(out, 1);          // PCM
    putU16(out, 2);          // stereo
    putU32(out, 44100);      // frames per second
    putU32(out, 44100 * 4);  // bytes per second
    putU16(out, 4);          // bytes per frame
    putU16(out, 16);         // bits per sample
    std::fwrite("data", 1, 4, out);
    putU32(out, dataBytes);
    return true;
}

void writeWavSamples(std::FILE* out, const std::int16_t* samples, std::size_t count) {
    // count is the number of samples, not frames, at two bytes each.
    std::vector<std::uint8_t> bytes(2 * count);
    for (std::size_t i = 0; i < count; ++i) {
        const auto s = static_cast<std::uint16_t>(samples[i]);
        bytes[2 * i] = static_cast<std::uint8_t>(s & 0xFF);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(s >> 8);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), out);
}

}  // namespace synth
