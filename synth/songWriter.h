#pragma once
// Writes songs in the player's format: the inverse of `parseSong`. One encoder serves
// the song compiler (tools/songc) and everything that builds songs in code (tests,
// benchmarks, the fuzzer's seeds).
//
// The score: absolute-tick event lists per channel and the tempo map, plus the global,
// patch and speech blocks, encoded by `encodeSong`. `SongWriter` builds one event at a
// time:
//
//   SongWriter w;                                   // 128 ticks per quarter note
//   w.tempo(0, 371519);
//   w.program(0, 0, 1);
//   w.note(0, 0, 60, 100);  w.note(0, 128, 60, 0);  // one quarter note
//   w.setPatches(buildPatchBlock({basicPatch()}));
//   std::vector<std::uint8_t> bytes = w.build();

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace synth {

constexpr int kScoreControllerCount = 7;            // MIDI controllers 1..7 are kept
constexpr std::uint32_t kMaxDeltaTicks = 0xFFFFFF;  // delta times are stored in three bytes

struct NoteEvent {
    std::uint32_t tick;
    std::uint8_t note;
    std::uint8_t velocity;  // 0 = note off
};

struct ValueEvent {
    std::uint32_t tick;
    std::uint8_t value;
};

struct BendEvent {
    std::uint32_t tick;
    std::uint8_t lsb;
    std::uint8_t msb;
};

struct ChannelScore {
    std::vector<NoteEvent> notes;
    std::vector<ValueEvent> programs;
    std::vector<BendEvent> bends;
    std::array<std::vector<ValueEvent>, kScoreControllerCount> controllers;  // [0] = controller 1

    bool hasNonNoteEvents() const;
};

struct TempoEntry {
    std::uint32_t tick = 0;
    std::uint32_t microsPerQuarter = 500000;
    std::uint8_t numerator = 4;
    std::uint8_t denominator = 4;  // plain value, not a power of two
    std::uint8_t third = 8;
};

// Everything a song file holds, before encoding.
struct SongScore {
    std::uint32_t ticksPerQuarter = 128;
    std::vector<TempoEntry> tempoMap;  // absolute ticks
    std::array<ChannelScore, 16> channels;
    std::vector<std::uint8_t> globals;     // the global parameter block
    std::vector<std::uint8_t> patchBlock;  // offset table and records (buildPatchBlock)
    std::vector<std::string> texts;        // speech texts, phoneme notation
};

// Encodes a score. Events of one list are ordered by tick, keeping the given order for
// equal ticks. The song length field is the last tick of the tempo map and of every
// channel that has notes. Returns false with a message in *error when the song cannot
// be stored (a gap beyond 24 bits, a block too large for the player). Findings that
// do not stop the encoding (events on a channel without notes, which the format
// cannot hold; texts beyond the 64 the speech channel can select) are appended to
// *warnings, one line each.
bool encodeSong(const SongScore& score, std::vector<std::uint8_t>& out, std::string* error,
                std::vector<std::string>* warnings = nullptr);

struct PatchRecord {
    std::uint8_t voice[59] = {};
    std::uint8_t channel[25] = {};
    std::uint8_t maxVoices = 8;
    std::vector<std::array<std::uint8_t, 3>> routes;  // source, amount, destination
};

// A plain patch: a saw-like triangle through a low-pass, a short attack and a medium
// release, centre pan, no effects, channel volume 100.
PatchRecord basicPatch();

// The patch block: offset table, then the records in order.
std::vector<std::uint8_t> buildPatchBlock(const std::vector<PatchRecord>& patches);

class SongWriter {
public:
    explicit SongWriter(std::uint32_t ticksPerQuarter = 128) { score_.ticksPerQuarter = ticksPerQuarter; }

    void tempo(std::uint32_t tick, std::uint32_t microsecondsPerQuarter, std::uint8_t numerator = 4,
               std::uint8_t denominator = 4, std::uint8_t third = 8);
    void note(int channel, std::uint32_t tick, int note, int velocity);  // velocity 0: note off
    void program(int channel, std::uint32_t tick, int program);
    void controller(int channel, int number, std::uint32_t tick, int value);  // number 1..7
    void pitchBend(int channel, std::uint32_t tick, int first, int second);

    void setGlobal(std::vector<std::uint8_t> block) { score_.globals = std::move(block); }
    void setPatches(std::vector<std::uint8_t> block) { score_.patchBlock = std::move(block); }
    void setTexts(std::vector<std::string> texts) { score_.texts = std::move(texts); }

    // Events of one list keep the order they were added in among equal ticks. Empty
    // when the score cannot be encoded (see encodeSong).
    std::vector<std::uint8_t> build() const;
    const SongScore& score() const { return score_; }

private:
    SongScore score_;
};

// The global block of the demo's mix: reverb, delay, master filters, compressor.
std::vector<std::uint8_t> defaultGlobalBlock();

}  // namespace synth
