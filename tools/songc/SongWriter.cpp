// Writes a Song in the player's format: little-endian header words, planar event lists
// with 24-bit delta times and delta-coded value bytes, then the global, patch and speech
// blocks.
#include "tools/songc/SongModel.h"

#include <algorithm>
#include <cstdio>

namespace songc {

// True when any program, bend or controller list is non-empty. encodeSong uses it to warn about
// channels that have no notes.
bool ChannelScore::hasNonNoteEvents() const {
    if (!programs.empty() || !bends.empty()) return true;
    for (const auto& list : controllers)
        if (!list.empty()) return true;
    return false;
}

namespace {

// Block limits and the text count that encodeSong checks before writing each block.
constexpr uint32_t kMaxGlobalBlock = 0x4000;
constexpr uint32_t kMaxPatchBlock = 0x100000;
constexpr uint32_t kMaxSpeechBlock = 0x2000; // the player ignores a block of this size or more
constexpr size_t kMaxTexts = 256;

// Little-endian: 0x12345678 becomes 78 56 34 12.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

// Sorts a copy. The sort is stable, so events on the same tick keep their given order, such as a
// note off followed by a note on.
template <typename Event>
std::vector<Event> sortedByTick(const std::vector<Event>& events) {
    std::vector<Event> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Event& a, const Event& b) { return a.tick < b.tick; });
    return sorted;
}

// One planar list: three delta-time planes followed by `valueCount` delta-coded value
// planes. `value(e, k)` gives value byte k of event e.
template <typename Event, typename ValueOf>
bool writeList(std::vector<uint8_t>& out, const std::vector<Event>& events, int valueCount,
               ValueOf value, const char* what, int channel, std::string* error) {
    // Each plane holds n bytes. Planes 0-2 hold the low, middle and high byte of each delta. Plane
    // 3+k holds value k minus the previous event's value k, modulo 256, starting from 0. Example:
    // notes at ticks 10, 10, 40 with notes 60, 64, 60 give deltas 10, 0, 30 and a note plane of
    // 60, 4, 252.
    const size_t n = events.size();
    std::vector<uint8_t> planes(n * size_t(3 + valueCount));
    uint32_t previous = 0;
    std::vector<uint8_t> running(size_t(valueCount), 0);
    for (size_t i = 0; i < n; ++i) {
        // Events must already be sorted. The first delta is measured from tick 0.
        const uint32_t delta = events[i].tick - previous;
        if (delta > kMaxDelta) {
            if (error) {
                char buf[160];
                std::snprintf(buf, sizeof buf,
                              "channel %d: %s gap of %u ticks exceeds the format's 24-bit limit",
                              channel, what, delta);
                *error = buf;
            }
            return false;
        }
        previous = events[i].tick;
        planes[0 * n + i] = uint8_t(delta);
        planes[1 * n + i] = uint8_t(delta >> 8);
        planes[2 * n + i] = uint8_t(delta >> 16);
        for (int k = 0; k < valueCount; ++k) {
            const uint8_t v = value(events[i], k);
            planes[size_t(3 + k) * n + i] = uint8_t(v - running[size_t(k)]);
            running[size_t(k)] = v;
        }
    }
    // The planes are appended only after every delta has passed the limit.
    out.insert(out.end(), planes.begin(), planes.end());
    return true;
}

// Returns the largest of current and every event tick.
template <typename Event>
uint32_t lastTick(const std::vector<Event>& events, uint32_t current) {
    for (const auto& e : events) current = std::max(current, e.tick);
    return current;
}

bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

} // namespace

// Writes, in order: ticksPerQuarter, the song length and the tempo count, then the tempo planes,
// sixteen channel sections, and the global, patch and speech blocks. out is cleared first, but
// after a failure it may hold partial bytes.
bool encodeSong(const Song& song, std::vector<uint8_t>& out, std::string* error,
                std::vector<std::string>* warnings) {
    out.clear();
    if (song.ticksPerQuarter == 0) return fail(error, "ticks per quarter note must not be 0");

    // Which programs the score selects, so that every one of them has a patch.
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelScore& ch = song.channels[size_t(c)];
        if (ch.notes.empty()) {
            if (ch.hasNonNoteEvents() && warnings)
                warnings->push_back("channel " + std::to_string(c) +
                                    " has program, bend or controller events but no notes; "
                                    "the song format drops them");
            continue;
        }
        // A selected program must index a defined patch. Channels without notes were skipped
        // above, so their programs are never checked.
        for (const auto& p : ch.programs) {
            if (p.value >= song.patches.size() || !song.patches[p.value].defined)
                return fail(error, "channel " + std::to_string(c) + " selects program " +
                                       std::to_string(p.value) + ", which has no patch");
        }
    }

    // The length is the greatest tick among tempo entries and the events of channels that have
    // notes.
    uint32_t length = 0;
    std::vector<TempoEntry> tempo = sortedByTick(song.tempoMap);
    for (const auto& t : tempo) length = std::max(length, t.tick);
    for (const auto& ch : song.channels) {
        if (ch.notes.empty()) continue;
        length = lastTick(ch.notes, length);
        length = lastTick(ch.programs, length);
        length = lastTick(ch.bends, length);
        for (const auto& list : ch.controllers) length = lastTick(list, length);
    }

    put32(out, song.ticksPerQuarter);
    put32(out, length);
    put32(out, uint32_t(tempo.size()));
    {
        // Ten bytes per entry. microsPerQuarter is not planar: each entry's four little-endian
        // bytes sit together at 3n+4i. Example with n = 2: bytes 0-5 are delta planes, 6-13 hold
        // entry 0's then entry 1's micros, and 14-19 hold the numerator, denominator and third
        // planes.
        const size_t n = tempo.size();
        std::vector<uint8_t> planes(10 * n);
        uint32_t previous = 0;
        for (size_t i = 0; i < n; ++i) {
            const uint32_t delta = tempo[i].tick - previous;
            if (delta > kMaxDelta) return fail(error, "tempo map gap exceeds the 24-bit limit");
            previous = tempo[i].tick;
            planes[i] = uint8_t(delta);
            planes[n + i] = uint8_t(delta >> 8);
            planes[2 * n + i] = uint8_t(delta >> 16);
            for (int b = 0; b < 4; ++b)
                planes[3 * n + 4 * i + size_t(b)] = uint8_t(tempo[i].microsPerQuarter >> (8 * b));
            planes[7 * n + i] = tempo[i].numerator;
            planes[8 * n + i] = tempo[i].denominator;
            planes[9 * n + i] = tempo[i].third;
        }
        out.insert(out.end(), planes.begin(), planes.end());
    }

    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelScore& ch = song.channels[size_t(c)];
        const auto notes = sortedByTick(ch.notes);
        put32(out, uint32_t(notes.size()));
        // A channel with no notes ends after its zero count; no program, bend or controller counts
        // follow.
        if (notes.empty()) continue;
        if (!writeList(out, notes, 2,
                       [](const NoteEvent& e, int k) { return k == 0 ? e.note : e.velocity; },
                       "note", c, error))
            return false;
        const auto programs = sortedByTick(ch.programs);
        put32(out, uint32_t(programs.size()));
        if (!writeList(out, programs, 1, [](const ValueEvent& e, int) { return e.value; },
                       "program", c, error))
            return false;
        const auto bends = sortedByTick(ch.bends);
        put32(out, uint32_t(bends.size()));
        if (!writeList(out, bends, 2,
                       [](const BendEvent& e, int k) { return k == 0 ? e.lsb : e.msb; },
                       "pitch bend", c, error))
            return false;
        // Seven controller lists in a fixed order, each preceded by its count, even when empty.
        for (const auto& list : ch.controllers) {
            const auto sorted = sortedByTick(list);
            put32(out, uint32_t(sorted.size()));
            if (!writeList(out, sorted, 1, [](const ValueEvent& e, int) { return e.value; },
                           "controller", c, error))
                return false;
        }
    }

    if (song.globals.size() > kMaxGlobalBlock)
        return fail(error, "global parameter block larger than 16384 bytes");
    put32(out, uint32_t(song.globals.size()));
    out.insert(out.end(), song.globals.begin(), song.globals.end());

    // Patch block: one u32 offset per program, then the records.
    std::vector<uint8_t> patchBlock;
    // Programs must be numbered densely from 0 up to the highest one defined.
    const size_t programCount = song.patches.size();
    for (size_t p = 0; p < programCount; ++p)
        if (!song.patches[p].defined)
            return fail(error, "program " + std::to_string(p) +
                                   " has no patch, but a higher program number does");
    patchBlock.resize(4 * programCount);
    // Offsets count from the block start, and the first record begins after the 4 * programCount
    // offset table. Each record holds 84 parameters, maxVoices, the route count and three bytes
    // per route. Example: two patches without routes give offsets 8 and 94.
    for (size_t p = 0; p < programCount; ++p) {
        const Patch& patch = song.patches[p];
        const uint32_t offset = uint32_t(patchBlock.size());
        for (int b = 0; b < 4; ++b) patchBlock[4 * p + size_t(b)] = uint8_t(offset >> (8 * b));
        patchBlock.insert(patchBlock.end(), patch.params.begin(), patch.params.end());
        patchBlock.push_back(patch.maxVoices);
        // The route count must fit in its single byte.
        if (patch.routes.size() > 255)
            return fail(error, "patch " + std::to_string(p) + " has more than 255 routes");
        patchBlock.push_back(uint8_t(patch.routes.size()));
        for (const Route& r : patch.routes) {
            patchBlock.push_back(r.source);
            patchBlock.push_back(r.amount);
            patchBlock.push_back(r.destination);
        }
    }
    if (patchBlock.size() > kMaxPatchBlock) return fail(error, "patch block larger than 1 MiB");
    put32(out, uint32_t(patchBlock.size()));
    out.insert(out.end(), patchBlock.begin(), patchBlock.end());

    // Speech block: count, offsets from the block start, zero-terminated texts.
    if (song.texts.empty()) {
        // With no texts, only a zero size word is written.
        put32(out, 0);
    } else {
        if (song.texts.size() > kMaxTexts) return fail(error, "more than 256 speech texts");
        std::vector<uint8_t> block;
        put32(block, uint32_t(song.texts.size()));
        // Offsets count from the block start: a 4-byte count plus one 4-byte offset per text, then
        // the texts, each with its zero byte. Example: texts "ab" and "c" give offsets 12 and 15
        // and a block of 17 bytes.
        size_t offset = 4 + 4 * song.texts.size();
        for (const auto& t : song.texts) {
            put32(block, uint32_t(offset));
            offset += t.size() + 1;
        }
        for (const auto& t : song.texts) {
            // An inner zero byte would end the text early when the player reads it.
            if (t.find('\0') != std::string::npos)
                return fail(error, "a speech text contains a zero byte");
            block.insert(block.end(), t.begin(), t.end());
            block.push_back(0);
        }
        if (block.size() >= kMaxSpeechBlock)
            return fail(error, "speech block of " + std::to_string(block.size()) +
                                   " bytes; the player takes at most 8191");
        put32(out, uint32_t(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    // Texts beyond the first 64 are still written; the warning only notes that they cannot be
    // selected.
    if (warnings && song.texts.size() > 64)
        warnings->push_back("only the first 64 speech texts can be selected");
    return true;
}

} // namespace songc
