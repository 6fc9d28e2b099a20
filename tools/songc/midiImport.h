// Import of a Standard MIDI File (format 0 or 1) into the score of a Song, so that the
// notes can come from any sequencer while the patches come from the song source.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/songc/songModel.h"

namespace songc {

struct MidiImportOptions {
    // Replace the song's tempo map with the file's (tempo and time-signature events;
    // 500000 us per quarter in 4/4 when the file has none).
    bool takeTempoMap = true;
    // Take the file's resolution as the song's ticks per quarter note, so that no time
    // is rounded; otherwise times are rescaled to the song's resolution.
    bool takeResolution = false;
};

// Adds the file's notes, program changes, pitch bends and controllers 1-7 to the
// channels of `song`, with times rescaled from the file's division to
// song.ticksPerQuarter (rounded to the nearest tick). Note-off messages, and note-ons of
// velocity 0, become notes of velocity 0. Other controllers, aftertouch, system
// exclusive and other meta events are skipped; a count of what was skipped goes to
// *warnings. Returns false with a message naming the byte offset on a malformed file.
bool importMidi(const uint8_t* data, size_t size, Song& song, std::string* error,
                std::vector<std::string>* warnings = nullptr, const MidiImportOptions& options = {});

}  // namespace songc
