#pragma once
// Builds songs in the player's format from events with absolute ticks: the inverse of
// `parseSong`, for tests, benchmarks and tools that generate music.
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
    explicit SongWriter(std::uint32_t ticksPerQuarter = 128) : ticksPerQuarter_(ticksPerQuarter) {}

    void tempo(std::uint32_t tick, std::uint32_t microsecondsPerQuarter, std::uint8_t numerator = 4,
               std::uint8_t denominator = 4, std::uint8_t third = 8);
    void note(int channel, std::uint32_t tick, int note, int velocity);  // velocity 0: note off
    void program(int channel, std::uint32_t tick, int program);
    void controller(int channel, int number, std::uint32_t tick, int value);  // number 1..7
    void pitchBend(int channel, std::uint32_t tick, int first, int second);

    void setGlobal(std::vector<std::uint8_t> block) { global_ = std::move(block); }
    void setPatches(std::vector<std::uint8_t> block) { patches_ = std::move(block); }
    void setTexts(std::vector<std::string> texts) { texts_ = std::move(texts); }

    // Events of one list keep the order they were added in among equal ticks.
    std::vector<std::uint8_t> build() const;

private:
    struct Event {
        std::uint32_t tick;
        std::uint8_t a, b;
    };
    std::uint32_t ticksPerQuarter_;
    struct TempoEntry {
        std::uint32_t tick, tempo;
        std::uint8_t signature[3];
    };
    std::vector<TempoEntry> tempos_;
    std::vector<Event> lists_[16][10];
    std::vector<std::uint8_t> global_;
    std::vector<std::uint8_t> patches_;
    std::vector<std::string> texts_;
};

// The global block of the demo's mix: reverb, delay, master filters, compressor.
std::vector<std::uint8_t> defaultGlobalBlock();

}  // namespace synth
