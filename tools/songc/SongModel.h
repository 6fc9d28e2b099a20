// The song as the compiler sees it: absolute-tick event lists per channel, the tempo
// map, the global effect block, the patches and the speech texts. The source parser and
// the MIDI importer fill a Song; encodeSong turns it into the player's byte format.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace songc {

constexpr int kChannelCount = 16;
constexpr int kControllerCount = 7;     // MIDI controllers 1..7 are kept, others dropped
constexpr int kVoiceParameterCount = 59;
constexpr int kChannelParameterCount = 25;
constexpr int kPatchParameterCount = kVoiceParameterCount + kChannelParameterCount;
constexpr int kGlobalParameterCount = 22;
constexpr uint32_t kMaxDelta = 0xFFFFFF; // delta times are stored in three bytes

struct NoteEvent {
    uint32_t tick;
    uint8_t note;
    uint8_t velocity; // 0 = note off
};

struct ValueEvent {
    uint32_t tick;
    uint8_t value;
};

struct BendEvent {
    uint32_t tick;
    uint8_t lsb;
    uint8_t msb;
};

struct ChannelScore {
    std::vector<NoteEvent> notes;
    std::vector<ValueEvent> programs;
    std::vector<BendEvent> bends;
    std::array<std::vector<ValueEvent>, kControllerCount> controllers; // [0] = controller 1

    bool hasNonNoteEvents() const;
};

struct TempoEntry {
    uint32_t tick = 0;
    uint32_t microsPerQuarter = 500000;
    uint8_t numerator = 4;
    uint8_t denominator = 4; // plain value, not a power of two
    uint8_t third = 8;
};

struct Route {
    uint8_t source;
    uint8_t amount; // 64 = no effect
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
    std::vector<TempoEntry> tempoMap; // absolute ticks, ascending
    std::array<ChannelScore, kChannelCount> channels;
    std::vector<uint8_t> globals;     // the global parameter block
    std::vector<Patch> patches;       // indexed by program number
    std::vector<std::string> texts;   // speech texts, phoneme notation
};

// Encodes the song. Events of one list are ordered by tick, keeping the given order for
// equal ticks. Returns false with a message in *error when the song cannot be stored.
// Non-fatal findings (such as events on a channel without notes, which the format
// cannot hold) are appended to *warnings, one line each.
bool encodeSong(const Song& song, std::vector<uint8_t>& out, std::string* error,
                std::vector<std::string>* warnings = nullptr);

} // namespace songc
