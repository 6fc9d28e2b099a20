// Export of a song's score as a Standard MIDI File, so that a sequencer can take it up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "synth/songWriter.h"

namespace songc {

// Writes a type-1 file at the score's resolution: a first track with the tempo map
// (tempo and time-signature events) and then one track per channel that has notes, on
// its own MIDI channel, with its program changes, controllers 1-7, pitch bends and
// notes (velocity 0 as a note-on of velocity 0). At one tick the events keep the order
// in which the player dispatches them: programs, controllers, bends, notes. Importing
// the file with a source that defines the same program numbers (and `drums none`
// when channel 9 is no drum channel) gives back the same notes. False with a reason
// for what the file format cannot hold (a resolution above 32767, a tempo above
// 0xFFFFFF microseconds).
bool exportMidi(const synth::SongScore& score, std::vector<uint8_t>& out, std::string* error);

}  // namespace songc
