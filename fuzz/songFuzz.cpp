// libFuzzer target: song bytes through the parser, the sequencer and a few blocks of
// the engine. Any read outside the given bytes shows up under AddressSanitizer.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/engine.h"
#include "synth/song.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    synth::SongDirectory dir;
    std::string error;
    if (!synth::parseSong(data, size, dir, &error)) return 0;

    // The whole sequence, without audio (bounded: huge delta times take many calls).
    synth::Sequencer dry(nullptr);
    dry.setSong(&dir);
    dry.rewind();
    dry.setSamplesToNextEvent(0);
    dry.running = 1;
    dry.silent = 0;
    for (int i = 0; i < 20000 && dry.running; ++i) dry.render(nullptr, 1u << 16);

    // The start of the song through the engine: patches, effects and the speech text.
    static synth::SynthEngine* engine = new synth::SynthEngine();
    synth::Sequencer live(engine);
    live.setSong(&dir);
    live.rewind();
    live.setSamplesToNextEvent(0);
    live.running = 1;
    live.silent = 0;
    static std::vector<float> buffer(2 * 384);
    live.render(buffer.data(), 384);  // three blocks
    return 0;
}
