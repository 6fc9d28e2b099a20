// The readable song source and its compiler.
//
// A source is a line-oriented text; a '#' at the start of a word starts a comment. Declare `ticks` and `tempo`
// first, since positions are converted with them as they are read.
//
//   ticks 128                       resolution, ticks per quarter note
//   tempo 371519 4/4 [8] [at POS]   tempo entry (us per quarter, time signature)
//   score "file.mid"                import the score of a Standard MIDI File: its notes,
//                                   controllers, tempo map and time signatures (the
//                                   file's tempo map replaces `tempo` lines); its
//                                   resolution too, unless `ticks` or a position or
//                                   pattern came first
//   map 48 strings                  the score's program 48 plays patch "strings"
//   map other pad                   so does every program without a map or a patch of
//                                   its own number (default: the lowest-numbered patch,
//                                   with one warning per program)
//   drum 36 kick [c2]               on the score's drum channels a note names an
//   drum 42 hat 70                  instrument, not a pitch: drum note 36 plays patch
//                                   "kick" at c2 (a note name or number; default c4).
//                                   Each mapped patch plays on a channel of its own: the
//                                   drum channel itself, then free channels from 14 down
//                                   (15 speaks); the drum channel's controllers go to
//                                   each, its program changes (drum kits) are dropped. A
//                                   drum note without a map is left out, with one
//                                   warning per note number
//   drums 9 12                      the score's drum channels (0-15): default 9, General
//                                   MIDI's channel 10; "drums none" for none
//   channel 3 bass                  name a channel (0-15) for use after `ch`
//   text "!DHAX_ ..."               a speech text (phoneme notation)
//
//   global                          the global effect block, 22 named bytes
//     reverb.decay 42  ...
//   end                             bytes it does not name, or all 22 without the
//                                   block, are neutral: no reverb (input 0), no echo
//                                   (delay.mix 64), full range (master.highpass 0,
//                                   master.lowpass 127), compressor off (mode 0)
//
//   patch 2 lead [like pad]         program 2, named "lead", optionally copying a patch
//     osc1.wave 1  ...              named parameters, values 0-255 (nominally 0-128)
//     voices 4                      most voices the patch holds on one channel
//     route velocity +64 env1.level source, amount (signed: relative to 64), target
//   end
//
//   pattern riff [step 1/16] [velocity 100] [note c4] [bars 2]
//     c4 . e4 . g4:120 - c4+e4+g4 . | x X . -
//   end
//
//   at POS ch C play riff riff*3 riff^-5 rest*2 [transpose T] [velocity PERCENT]
//   at POS ch C program lead        (a program number or a patch name)
//   at POS ch C cc 7 100
//   at POS ch C ramp 1 0 127 POS2 [every 1/16]
//
// POS is BAR or BAR:BEAT (both counted from 1, the beat may be fractional, e.g. 33:2.5)
// or a time in seconds such as 93.6s. Pattern steps: a note name (c4 = MIDI note 60,
// sharps '#', flats 'b') or chord (c4+e4+g4), optionally with ':VELOCITY'; 'x' plays the
// pattern's note, 'X' plays it at velocity 127; '.' holds what sounds; '-' releases it;
// '|' is only a visual bar line. Sounding notes are released at the next note or chord
// and at the end of the pattern.
//
// Parameter defaults of a new patch: pan, transpose, oscillator coarse/fine/shape,
// filter balance, envelope slopes and chorus mix 64; envelope levels 128; volume 100;
// voices 8; everything else 0.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/songc/songModel.h"

namespace songc {

struct SourceOptions {
    // Directory against which `score` paths are resolved ("" = the current directory).
    std::string baseDirectory;
    // A MIDI file to import instead of (or in addition to, when the source has none) the
    // source's `score` line.
    std::string midiOverride;
};

// Parses `text` into `song`. Errors and warnings are appended to `messages` as
// "file:line: message" (warnings as "file:line: warning: message"). Returns false when
// there was an error.
bool compileSongSource(const std::string& text, const std::string& fileName, Song& song,
                       std::vector<std::string>& messages, const SourceOptions& options = {});

// Reads a source file, compiles and encodes it. Returns false on any error; a path that
// is a directory, cannot be read or holds no statement at all is one "file: ..." error.
bool compileSongFile(const std::string& path, std::vector<uint8_t>& bytes, std::vector<std::string>& messages,
                     const std::string& midiOverride = "");

// The global block of a source that names none of its bytes: every effect neutral.
std::vector<uint8_t> neutralGlobalBlock();

// Index of a patch parameter by name ("osc1.wave", "comp.threshold", ...), or -1.
int patchParameterIndex(const std::string& name);
// Index of a global parameter by name ("reverb.decay", "master.lowpass", ...), or -1.
int globalParameterIndex(const std::string& name);

}  // namespace songc
