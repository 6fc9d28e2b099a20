/*
 * Turns a SongScore into the player's byte layout: ticks per quarter and song length, the tempo
 * map, each channel's event lists, then the global, patch and speech blocks, with every count and
 * size written as a little-endian 32-bit word. Event lists are copied and stably sorted by tick,
 * then written planar by writeList: all low delta bytes, then all middle, then all high, then one
 * delta-coded plane per value byte. SongWriter only appends events to its SongScore, in any order,
 * and build runs encodeSong over the whole score each time. Patch records are packed by
 * buildPatchBlock and reach encodeSong as a ready block.
 */
#include "synth/songWriter.h"

#include <algorithm>
#include <cstdio>

namespace synth {

namespace {

// Limits checked just before each block is written; going over any of the first three makes the
// whole encoding fail rather than truncate.
constexpr std::size_t kMaxGlobalBlock = 0x4000;
constexpr std::size_t kMaxPatchBlock = 0x100000;
constexpr std::size_t kMaxSpeechBlock = 0x2000;  // the player ignores a block of this size or more
constexpr std::size_t kMaxTexts = 256;
// Texts beyond this count are still stored, up to kMaxTexts, but produce a warning.
constexpr std::size_t kSelectableTexts = 64;

// Little-endian: v = 0x01020304 appends 04 03 02 01.
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Returns false so callers can write `return fail(...)`; error may be null, as it is when
// SongWriter::build calls encodeSong.
bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Works on a copy; std::stable_sort keeps insertion order among events with equal ticks, which is
// the order SongWriter promises.
template <typename Event>
std::vector<Event> sortedByTick(const std::vector<Event>& events) {
    std::vector<Event> sorted = events;
    std::stable_sort(sorted.begin(), sorted.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
    return sorted;
}

// Folds the largest tick of the list into `current`; an empty list returns `current` unchanged.
template <typename Event>
std::uint32_t lastTick(const std::vector<Event>& events, std::uint32_t current) {
    for (const auto& e : events) current = std::max(current, e.tick);
    return current;
}

// One planar list (already sorted): its count, three delta-time planes, then
// `valueCount` delta-coded value planes; `value(e, k)` gives value byte k of event e.
template <typename Event, typename ValueOf>
bool writeList(std::vector<std::uint8_t>& out, const std::vector<Event>& events, int valueCount, ValueOf value,
               const char* what, int channel, std::string* error) {
    // Plane p takes bytes p*n to p*n+n-1. Example: notes at ticks 10 and 300 with notes 60 and 62
    // give deltas 10 and 290 (0x122), so the low plane is {10, 34}, the middle {0, 1}, the high
    // {0, 0}, and the note plane {60, 2}.
    const std::size_t n = events.size();
    std::vector<std::uint8_t> planes(n * static_cast<std::size_t>(3 + valueCount));
    std::uint32_t previous = 0;
    // Last value per value plane, starting at 0; only two slots, so valueCount must be at most 2.
    std::uint8_t running[2] = {0, 0};
    for (std::size_t i = 0; i < n; ++i) {
        // The list must be sorted, or the unsigned subtraction wraps and trips the limit; the
        // first delta is measured from tick 0, so the first tick itself must fit in 24 bits.
        const std::uint32_t delta = events[i].tick - previous;
        if (delta > kMaxDeltaTicks) {
            char buf[160];
            std::snprintf(buf, sizeof buf, "channel %d: %s gap of %u ticks exceeds the format's 24-bit limit", channel,
                          what, delta);
            return fail(error, buf);
        }
        previous = events[i].tick;
        for (int b = 0; b < 3; ++b)
            planes[static_cast<std::size_t>(b) * n + i] = static_cast<std::uint8_t>(delta >> (8 * b));
        for (int k = 0; k < valueCount; ++k) {
            const std::uint8_t v = value(events[i], k);
            // Differences wrap modulo 256: 60 then 62 stores 60 and 2, 62 then 60 stores 60 and
            // 254.
            planes[static_cast<std::size_t>(3 + k) * n + i] = static_cast<std::uint8_t>(v - running[k]);
            running[k] = v;
        }
    }
    // The count comes first; an empty list writes only a zero count.
    putU32(out, static_cast<std::uint32_t>(n));
    out.insert(out.end(), planes.begin(), planes.end());
    return true;
}

}  // namespace

// Feeds the warning in encodeSong: such events are lost when the channel has no notes, because
// only a zero count is written for it.
bool ChannelScore::hasNonNoteEvents() const {
    if (!programs.empty() || !bends.empty()) return true;
    for (const auto& list : controllers)
        if (!list.empty()) return true;
    return false;
}

bool encodeSong(const SongScore& score, std::vector<std::uint8_t>& out, std::string* error,
                std::vector<std::string>* warnings) {
    out.clear();
    // Checked before anything is written; out was already cleared.
    if (score.ticksPerQuarter == 0) return fail(error, "ticks per quarter note must not be 0");
    for (std::size_t c = 0; c < score.channels.size(); ++c) {
        const ChannelScore& ch = score.channels[c];
        // Warnings are only gathered when a vector is given, and never stop the encoding.
        if (ch.notes.empty() && ch.hasNonNoteEvents() && warnings)
            warnings->push_back("channel " + std::to_string(c) +
                                " has program, bend or controller events but no notes; the song format drops them");
    }

    // Largest tick over the tempo map and every list of channels that have notes; note-less
    // channels are skipped because none of their events are written.
    std::uint32_t length = 0;
    const std::vector<TempoEntry> tempo = sortedByTick(score.tempoMap);
    for (const auto& t : tempo) length = std::max(length, t.tick);
    for (const auto& ch : score.channels) {
        if (ch.notes.empty()) continue;
        length = lastTick(ch.notes, length);
        length = lastTick(ch.programs, length);
        length = lastTick(ch.bends, length);
        for (const auto& list : ch.controllers) length = lastTick(list, length);
    }
    putU32(out, score.ticksPerQuarter);
    putU32(out, length);

    // Ten bytes per entry: three delta planes, then 4n bytes of microsPerQuarter stored entry by
    // entry (little-endian, not planar), then numerator, denominator and third planes. With n = 2
    // the deltas take bytes 0..5, tempos 6..13 and the numerators 14..15.
    const std::size_t n = tempo.size();
    putU32(out, static_cast<std::uint32_t>(n));
    std::vector<std::uint8_t> map(10 * n);
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t delta = tempo[i].tick - previous;
        if (delta > kMaxDeltaTicks) return fail(error, "tempo map gap exceeds the 24-bit limit");
        previous = tempo[i].tick;
        for (int b = 0; b < 3; ++b)
            map[static_cast<std::size_t>(b) * n + i] = static_cast<std::uint8_t>(delta >> (8 * b));
        for (int b = 0; b < 4; ++b)
            map[3 * n + 4 * i + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(tempo[i].microsPerQuarter >> (8 * b));
        map[7 * n + i] = tempo[i].numerator;
        map[8 * n + i] = tempo[i].denominator;
        map[9 * n + i] = tempo[i].third;
    }
    out.insert(out.end(), map.begin(), map.end());

    for (std::size_t c = 0; c < score.channels.size(); ++c) {
        const ChannelScore& ch = score.channels[c];
        const int channel = static_cast<int>(c);
        if (ch.notes.empty()) {
            putU32(out, 0);  // the other lists of an empty channel are not stored
            continue;
        }
        // Shared by programs and controllers, which have one value plane each; the plane index is
        // ignored.
        auto value = [](const ValueEvent& e, int) { return e.value; };
        // Order per channel with notes: notes, programs, bends, then the controller lists; each
        // list carries its own count.
        if (!writeList(
                out, sortedByTick(ch.notes), 2, [](const NoteEvent& e, int k) { return k == 0 ? e.note : e.velocity; },
                "note", channel, error) ||
            !writeList(out, sortedByTick(ch.programs), 1, value, "program", channel, error) ||
            !writeList(
                out, sortedByTick(ch.bends), 2, [](const BendEvent& e, int k) { return k == 0 ? e.lsb : e.msb; },
                "pitch bend", channel, error))
            return false;
        // All kScoreControllerCount lists are written in index order, even when empty, so each
        // costs at least a zero count.
        for (const auto& list : ch.controllers)
            if (!writeList(out, sortedByTick(list), 1, value, "controller", channel, error)) return false;
    }

    // Later failures leave earlier blocks already appended, so out holds a partial song; build
    // discards it.
    if (score.globals.size() > kMaxGlobalBlock) return fail(error, "global parameter block larger than 16384 bytes");
    putU32(out, static_cast<std::uint32_t>(score.globals.size()));
    out.insert(out.end(), score.globals.begin(), score.globals.end());
    if (score.patchBlock.size() > kMaxPatchBlock) return fail(error, "patch block larger than 1 MiB");
    putU32(out, static_cast<std::uint32_t>(score.patchBlock.size()));
    out.insert(out.end(), score.patchBlock.begin(), score.patchBlock.end());

    // Speech block: count, offsets from the block start, zero-terminated texts.
    if (score.texts.empty()) {
        putU32(out, 0);
    } else {
        if (score.texts.size() > kMaxTexts) return fail(error, "more than 256 speech texts");
        std::vector<std::uint8_t> block;
        putU32(block, static_cast<std::uint32_t>(score.texts.size()));
        // Offsets count from the block start, past the count and one word per text: for texts "ab"
        // and "c" the table takes 12 bytes, the offsets are 12 and 15, and the block is 17 bytes.
        std::size_t offset = 4 + 4 * score.texts.size();
        for (const std::string& t : score.texts) {
            putU32(block, static_cast<std::uint32_t>(offset));
            offset += t.size() + 1;
        }
        for (const std::string& t : score.texts) {
            // A zero byte inside a text could not be told apart from its terminator.
            if (t.find('\0') != std::string::npos) return fail(error, "a speech text contains a zero byte");
            block.insert(block.end(), t.begin(), t.end());
            block.push_back(0);
        }
        // The comparison is >= because a block of exactly kMaxSpeechBlock bytes is also refused.
        if (block.size() >= kMaxSpeechBlock)
            return fail(error,
                        "speech block of " + std::to_string(block.size()) + " bytes; the player takes at most 8191");
        putU32(out, static_cast<std::uint32_t>(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    // Checked after a successful encoding; texts 65 to 256 are stored but flagged.
    if (warnings && score.texts.size() > kSelectableTexts)
        warnings->push_back("only the first 64 speech texts can be selected");
    return true;
}

// Sets every byte of the 59 voice bytes and the 25 channel bytes at fixed offsets; oscillators 2
// and 3 share one setting, as do both LFO slots, and routes stays empty.
PatchRecord basicPatch() {
    PatchRecord p;
    std::uint8_t* v = p.voice;
    v[0] = 64;                                              // pan
    v[1] = 64;                                              // transpose
    const std::uint8_t osc1[6] = {1, 0, 64, 64, 120, 100};  // near-saw triangle
    std::copy(osc1, osc1 + 6, v + 2);
    const std::uint8_t osc2[6] = {0, 0, 64, 64, 64, 0};
    std::copy(osc2, osc2 + 6, v + 8);
    std::copy(osc2, osc2 + 6, v + 14);
    v[20] = 1, v[21] = 100, v[22] = 20;            // filter 1: low-pass
    v[23] = 0, v[24] = 128, v[25] = 0;             // filter 2: off
    v[26] = 0, v[27] = 64;                         // routing, balance
    v[28] = 0, v[29] = 32, v[30] = 0, v[31] = 64;  // insert: none
    const std::uint8_t env1[6] = {20, 60, 90, 64, 60, 128};
    std::copy(env1, env1 + 6, v + 32);
    const std::uint8_t env2[6] = {0, 64, 0, 64, 64, 128};
    std::copy(env2, env2 + 6, v + 38);
    const std::uint8_t lfo[7] = {3, 0, 0, 64, 0, 0, 0};
    std::copy(lfo, lfo + 7, v + 44);
    std::copy(lfo, lfo + 7, v + 51);
    v[58] = 0;
    std::uint8_t* q = p.channel;
    q[0] = 100;                                               // volume
    q[1] = 0, q[2] = 0, q[3] = 0, q[4] = 0;                   // sends, order, bass
    q[5] = 0, q[6] = 32, q[7] = 0, q[8] = 64;                 // insert: none
    const std::uint8_t chorus[7] = {64, 64, 0, 0, 0, 0, 64};  // mix 64: bypassed
    std::copy(chorus, chorus + 7, q + 9);
    const std::uint8_t comp[9] = {0, 0, 1, 0, 100, 0, 0, 64, 64};  // mode 0: off
    std::copy(comp, comp + 9, q + 16);
    p.maxVoices = 8;
    return p;
}

// Each record is 59 voice bytes, 25 channel bytes, maxVoices, a route count and 3 bytes per route,
// so 86 + 3 × routes bytes. Offsets count from the block start and include the table of 4 bytes
// per patch: two patches without routes get offsets 8 and 94.
std::vector<std::uint8_t> buildPatchBlock(const std::vector<PatchRecord>& patches) {
    std::vector<std::uint8_t> records;
    std::vector<std::uint32_t> offsets;
    const std::uint32_t tableSize = static_cast<std::uint32_t>(4 * patches.size());
    for (const PatchRecord& p : patches) {
        offsets.push_back(tableSize + static_cast<std::uint32_t>(records.size()));
        records.insert(records.end(), p.voice, p.voice + 59);
        records.insert(records.end(), p.channel, p.channel + 25);
        records.push_back(p.maxVoices);
        records.push_back(static_cast<std::uint8_t>(p.routes.size()));
        for (const auto& r : p.routes) records.insert(records.end(), r.begin(), r.end());
    }
    std::vector<std::uint8_t> block;
    for (std::uint32_t o : offsets) putU32(block, o);
    block.insert(block.end(), records.begin(), records.end());
    return block;
}

// Twenty-two bytes, well under kMaxGlobalBlock.
std::vector<std::uint8_t> defaultGlobalBlock() {
    return {42, 112, 32, 63, 100, 80, 62, 66, 0, 0, 64, 0, 121, 1, 1, 1, 2, 90, 32, 20, 64, 61};
}

// Entries are appended unsorted; encodeSong sorts them stably by tick.
void SongWriter::tempo(std::uint32_t tick, std::uint32_t micros, std::uint8_t n, std::uint8_t d, std::uint8_t t) {
    TempoEntry e;
    e.tick = tick;
    e.microsPerQuarter = micros;
    e.numerator = n;
    e.denominator = d;
    e.third = t;
    score_.tempoMap.push_back(e);
}
// channel must be 0..15, as it indexes the 16-entry array directly; note and velocity are cast to
// 8 bits.
void SongWriter::note(int channel, std::uint32_t tick, int n, int velocity) {
    score_.channels[channel].notes.push_back({tick, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(velocity)});
}
void SongWriter::program(int channel, std::uint32_t tick, int program) {
    score_.channels[channel].programs.push_back({tick, static_cast<std::uint8_t>(program)});
}
void SongWriter::pitchBend(int channel, std::uint32_t tick, int first, int second) {
    score_.channels[channel].bends.push_back(
        {tick, static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)});
}
// number is 1-based: controller 1 goes to list 0, so number must be 1..kScoreControllerCount.
void SongWriter::controller(int channel, int number, std::uint32_t tick, int value) {
    score_.channels[channel].controllers[number - 1].push_back({tick, static_cast<std::uint8_t>(value)});
}

// The error text is dropped; because encodeSong may leave a partial song in out, it is cleared so
// that an empty result signals failure.
std::vector<std::uint8_t> SongWriter::build() const {
    std::vector<std::uint8_t> out;
    if (!encodeSong(score_, out, nullptr)) out.clear();
    return out;
}

}  // namespace synth
