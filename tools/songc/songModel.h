// The song as the compiler sees it: absolute-tick event lists per channel, the tempo
// map, the global effect block, the patches and the speech texts. The source parser and
// the MIDI importer fill a Song; encodeSong turns it into the player's byte format.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "synth/songWriter.h"

namespace songc {

constexpr int kChannelCount = 16;
constexpr int kControllerCount = synth::kScoreControllerCount;  // MIDI controllers 1..7 are kept, others dropped
constexpr int kVoiceParameterCount = 59;
constexpr int kChannelParameterCount = 25;
constexpr int kPatchParameterCount = kVoiceParameterCount + kChannelParameterCount;
constexpr int kGlobalParameterCount = 22;
constexpr uint32_t kMaxDelta = synth::kMaxDeltaTicks;  // delta times are stored in three bytes

// The score's events and tempo entries are the song encoder's own.
using synth::BendEvent;
using synth::ChannelScore;
using synth::NoteEvent;
using synth::TempoEntry;
using synth::ValueEvent;

struct Route {
    uint8_t source;
    uint8_t amount;  // 64 = no effect
    uint8_t destination;
};

struct Patch {
    bool defined = false;
    std::string name;
    std::array<uint8_t, kPatchParameterCount> params{};
    uint8_t maxVoices = 0;
    std::vector<Route> routes;
};

struct Song {
    uint32_t ticksPerQuarter = 128;
    std::vector<TempoEntry> tempoMap;  // absolute ticks, ascending
    std::array<ChannelScore, kChannelCount> channels;
    std::vector<uint8_t> globals;    // the global parameter block
    std::vector<Patch> patches;      // indexed by program number
    std::vector<std::string> texts;  // speech texts, phoneme notation
};

// Encodes the song with the player's encoder (synth::encodeSong) after checking that
// every program the score selects has a patch and building the patch block. Returns
// false with a message in *error when the song cannot be stored; non-fatal findings are
// appended to *warnings, one line each.
bool encodeSong(const Song& song, std::vector<uint8_t>& out, std::string* error,
                std::vector<std::string>* warnings = nullptr);

}  // namespace songc
