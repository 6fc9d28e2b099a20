// libFuzzer target: MIDI file bytes through the importer, the song encoder and
// the player's song reader and sequencer, as `orvalune-song compile --midi` and
// a source's `score` line take them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/song.h"
#include "tools/songc/midiImport.h"
#include "tools/songc/songModel.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Both ways a score is read: at the file's own resolution, and rescaled to a
    // song's.
    for (const bool takeResolution : {true, false}) {
        songc::Song song;
        song.ticksPerQuarter = 128;
        // One patch, so that the encoder takes scores selecting program 0.
        song.patches.resize(1);
        song.patches[0].defined = true;
        std::string error;
        std::vector<std::string> warnings;
        songc::MidiImportOptions options;
        options.takeResolution = takeResolution;
        if (!songc::importMidi(data, size, song, &error, &warnings, options)) continue;
        // Every program plays patch 0, so that the encoder and reader see every score.
        for (songc::ChannelScore& channel : song.channels)
            for (auto& program : channel.programs) program.value = 0;

        std::vector<std::uint8_t> bytes;
        if (!songc::encodeSong(song, bytes, &error, &warnings)) continue;
        synth::SongDirectory dir;
        // What the encoder writes, the reader takes.
        if (!synth::parseSong(bytes.data(), bytes.size(), dir, &error)) __builtin_trap();

        // The whole sequence, without audio (bounded: huge delta times take many calls).
        synth::Sequencer dry(nullptr);
        dry.setSong(&dir);
        dry.rewind();
        dry.setSamplesToNextEvent(0);
        dry.running = 1;
        dry.silent = 0;
        for (int i = 0; i < 2000 && dry.running; ++i) dry.render(nullptr, 1u << 16);
    }
    return 0;
}
