/*
 * Builds a type-1 Standard MIDI File from a song score in memory. exportMidi first checks the
 * resolution and each tempo against what the file can state, gathers the tempo map as one list of
 * timed events, and then, for each channel with notes, checks that every data byte fits seven bits
 * and gathers that channel's events. putTrack sorts each list by tick and by order, writes the
 * tick gaps with putVariable and frames the chunk with a big-endian length from putU32. The
 * header's track count is written before any track, so it must match the rule that skips channels
 * without notes.
 */
#include "tools/songc/midiExport.h"

#include <algorithm>

namespace songc {
namespace {

// One MIDI event as its raw status and data bytes, without a delta, placed at an absolute tick;
// order only breaks ties at one tick.
struct TimedEvent {
    uint32_t tick;
    int order;  // the player's order at one tick
    std::vector<uint8_t> bytes;
};

// Big-endian, most significant byte first: 6 is written as 00 00 00 06.
void putU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
}

// Writes a variable-length quantity: seven bits per byte, most significant group first, with the
// high bit set on every byte but the last. For 200 the groups are gathered low first (0x48, 0x01)
// and written as 0x81 0x48. Five bytes cover any 32-bit value.
void putVariable(std::vector<uint8_t>& out, uint32_t v) {
    uint8_t bytes[5];
    int n = 0;
    do {
        bytes[n++] = uint8_t(v & 0x7F);
        v >>= 7;
    } while (v != 0);
    while (n > 1) out.push_back(uint8_t(bytes[--n] | 0x80));
    out.push_back(bytes[0]);
}

// One MTrk chunk of the events, in tick order (stable), ending with end-of-track.
void putTrack(std::vector<uint8_t>& out, std::vector<TimedEvent> events) {
    // The deltas below are unsigned differences of absolute ticks, so the list must be ascending,
    // or e.tick - at would wrap to a huge delta. The events are taken by value, so the caller's
    // list is not reordered.
    std::stable_sort(events.begin(), events.end(), [](const TimedEvent& a, const TimedEvent& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> body;
    uint32_t at = 0;
    for (const TimedEvent& e : events) {
        putVariable(body, e.tick - at);
        at = e.tick;
        body.insert(body.end(), e.bytes.begin(), e.bytes.end());
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // The chunk length counts only the body, which is why the body is built in full first.
    putU32(out, uint32_t(body.size()));
    out.insert(out.end(), body.begin(), body.end());
}

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

}  // namespace

bool exportMidi(const synth::SongScore& score, std::vector<uint8_t>& out, std::string* error) {
    out.clear();
    // The header holds the division in 16 bits, and a set top bit would mean SMPTE timing, hence
    // the limit of 0x7FFF.
    if (score.ticksPerQuarter == 0 || score.ticksPerQuarter > 0x7FFF)
        return fail(error, "a MIDI file holds 1 to 32767 ticks per quarter note, the song has " +
                               std::to_string(score.ticksPerQuarter));
    std::vector<TimedEvent> tempo;
    for (const synth::TempoEntry& e : score.tempoMap) {
        if (e.microsPerQuarter > 0xFFFFFF)
            return fail(error, "a tempo of " + std::to_string(e.microsPerQuarter) +
                                   " us per quarter note is slower than a MIDI file can say");
        const uint32_t us = e.microsPerQuarter;
        tempo.push_back({e.tick, 0, {0xFF, 0x51, 0x03, uint8_t(us >> 16), uint8_t(us >> 8), uint8_t(us)}});
        // The file states a denominator as a power of two; other signatures are left out.
        int power = 0;
        while (power < 8 && (1 << power) < e.denominator) ++power;
        if (e.denominator != 0 && (1 << power) == e.denominator)
            tempo.push_back({e.tick, 1, {0xFF, 0x58, 0x04, e.numerator, uint8_t(power), 24, e.third}});
    }
    // One tempo track plus one for each channel with notes, matching the skip in the channel loop.
    int tracks = 1;
    for (const synth::ChannelScore& ch : score.channels) tracks += !ch.notes.empty();

    out.insert(out.end(), {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1});
    out.push_back(uint8_t(tracks >> 8));
    out.push_back(uint8_t(tracks));
    out.push_back(uint8_t(score.ticksPerQuarter >> 8));
    out.push_back(uint8_t(score.ticksPerQuarter));
    putTrack(out, tempo);
    for (int c = 0; c < 16; ++c) {
        const synth::ChannelScore& ch = score.channels[size_t(c)];
        // A channel without notes takes no part in playback: the format keeps nothing of it.
        if (ch.notes.empty()) continue;
        std::vector<TimedEvent> events;
        const std::string name = "channel " + std::to_string(c);
        std::vector<uint8_t> meta = {0xFF, 0x03, uint8_t(name.size())};
        meta.insert(meta.end(), name.begin(), name.end());
        // Order -1 puts the track name ahead of every other event at tick 0.
        events.push_back({0, -1, meta});
        const uint8_t n = uint8_t(c);
        // The song's bytes run to 255; a MIDI data byte to 127.
        auto tooLarge = [&](uint32_t tick, const char* what) {
            return fail(error, "channel " + std::to_string(c) + " has a " + what + " above 127 at tick " +
                                   std::to_string(tick) + ", which a MIDI file cannot hold");
        };
        // Every byte is checked before the track is written, so a failing channel adds no partial
        // track; out may still hold the tracks already written.
        for (const auto& e : ch.programs)
            if (e.value > 127) return tooLarge(e.tick, "program");
        for (const auto& list : ch.controllers)
            for (const auto& e : list)
                if (e.value > 127) return tooLarge(e.tick, "controller value");
        for (const auto& e : ch.bends)
            if ((e.lsb | e.msb) > 127) return tooLarge(e.tick, "pitch-bend byte");
        for (const auto& e : ch.notes)
            if ((e.note | e.velocity) > 127) return tooLarge(e.tick, "note or velocity");
        for (const auto& e : ch.programs) events.push_back({e.tick, 0, {uint8_t(0xC0 | n), uint8_t(e.value & 0x7F)}});
        for (int k = 0; k < synth::kScoreControllerCount; ++k)
            for (const auto& e : ch.controllers[size_t(k)])
                events.push_back({e.tick, 1 + k, {uint8_t(0xB0 | n), uint8_t(k + 1), uint8_t(e.value & 0x7F)}});
        for (const auto& e : ch.bends)
            events.push_back({e.tick, 8, {uint8_t(0xE0 | n), uint8_t(e.lsb & 0x7F), uint8_t(e.msb & 0x7F)}});
        for (const auto& e : ch.notes)
            events.push_back({e.tick, 9, {uint8_t(0x90 | n), uint8_t(e.note & 0x7F), uint8_t(e.velocity & 0x7F)}});
        putTrack(out, events);
    }
    return true;
}

}  // namespace songc
