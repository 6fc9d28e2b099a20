// libFuzzer target: song source text through the compiler, the encoder and the
// player's song reader, as `orvalune-song compile` takes it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "synth/song.h"
#include "tools/songc/songModel.h"
#include "tools/songc/songSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    // A `score` line reads a file by name; the MIDI reader has its own target.
    if (text.find("score") != std::string::npos) return 0;

    songc::Song song;
    std::vector<std::string> messages;
    if (!songc::compileSongSource(text, "fuzz.song", song, messages)) return 0;
    std::vector<std::uint8_t> bytes;
    std::string error;
    if (!songc::encodeSong(song, bytes, &error, &messages)) return 0;
    synth::SongDirectory dir;
    // What the encoder writes, the reader takes.
    if (!synth::parseSong(bytes.data(), bytes.size(), dir, &error)) __builtin_trap();

    synth::Sequencer dry(nullptr);
    dry.setSong(&dir);
    dry.rewind();
    dry.setSamplesToNextEvent(0);
    dry.running = 1;
    dry.silent = 0;
    for (int i = 0; i < 200 && dry.running; ++i) dry.render(nullptr, 1u << 16);
    return 0;
}
