#include "synth/songWriter.h"

#include <algorithm>

namespace synth {

namespace {
void putU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
}  // namespace

PatchRecord basicPatch() {
    PatchRecord p;
    std::uint8_t* v = p.voice;
    v[0] = 64;                                                         // pan
    v[1] = 64;                                                         // transpose
    const std::uint8_t osc1[6] = {1, 0, 64, 64, 120, 100};             // near-saw triangle
    std::copy(osc1, osc1 + 6, v + 2);
    const std::uint8_t osc2[6] = {0, 0, 64, 64, 64, 0};
    std::copy(osc2, osc2 + 6, v + 8);
    std::copy(osc2, osc2 + 6, v + 14);
    v[20] = 1, v[21] = 100, v[22] = 20;                                // filter 1: low-pass
    v[23] = 0, v[24] = 128, v[25] = 0;                                 // filter 2: off
    v[26] = 0, v[27] = 64;                                             // routing, balance
    v[28] = 0, v[29] = 32, v[30] = 0, v[31] = 64;                      // insert: none
    const std::uint8_t env1[6] = {20, 60, 90, 64, 60, 128};
    std::copy(env1, env1 + 6, v + 32);
    const std::uint8_t env2[6] = {0, 64, 0, 64, 64, 128};
    std::copy(env2, env2 + 6, v + 38);
    const std::uint8_t lfo[7] = {3, 0, 0, 64, 0, 0, 0};
    std::copy(lfo, lfo + 7, v + 44);
    std::copy(lfo, lfo + 7, v + 51);
    v[58] = 0;
    std::uint8_t* q = p.channel;
    q[0] = 100;                                                        // volume
    q[1] = 0, q[2] = 0, q[3] = 0, q[4] = 0;                            // sends, order, bass
    q[5] = 0, q[6] = 32, q[7] = 0, q[8] = 64;                          // insert: none
    const std::uint8_t chorus[7] = {64, 64, 0, 0, 0, 0, 64};           // mix 64: bypassed
    std::copy(chorus, chorus + 7, q + 9);
    const std::uint8_t comp[9] = {0, 0, 1, 0, 100, 0, 0, 64, 64};      // mode 0: off
    std::copy(comp, comp + 9, q + 16);
    p.maxVoices = 8;
    return p;
}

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

std::vector<std::uint8_t> defaultGlobalBlock() {
    return {42, 112, 32, 63, 100, 80, 62, 66, 0, 0, 64, 0, 121, 1, 1, 1, 2, 90, 32, 20, 64, 61};
}

void SongWriter::tempo(std::uint32_t tick, std::uint32_t micros, std::uint8_t n, std::uint8_t d, std::uint8_t t) {
    tempos_.push_back({tick, micros, {n, d, t}});
}
void SongWriter::note(int channel, std::uint32_t tick, int n, int velocity) {
    lists_[channel][0].push_back({tick, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(velocity)});
}
void SongWriter::program(int channel, std::uint32_t tick, int program) {
    lists_[channel][1].push_back({tick, static_cast<std::uint8_t>(program), 0});
}
void SongWriter::pitchBend(int channel, std::uint32_t tick, int first, int second) {
    lists_[channel][2].push_back({tick, static_cast<std::uint8_t>(first), static_cast<std::uint8_t>(second)});
}
void SongWriter::controller(int channel, int number, std::uint32_t tick, int value) {
    lists_[channel][2 + number].push_back({tick, static_cast<std::uint8_t>(value), 0});
}

std::vector<std::uint8_t> SongWriter::build() const {
    std::vector<std::uint8_t> out;
    std::uint32_t last = 0;
    for (const auto& channel : lists_)
        for (const auto& list : channel)
            for (const Event& e : list) last = std::max(last, e.tick);
    putU32(out, ticksPerQuarter_);
    putU32(out, last);

    std::vector<TempoEntry> tempos = tempos_;
    std::stable_sort(tempos.begin(), tempos.end(), [](const TempoEntry& a, const TempoEntry& b) { return a.tick < b.tick; });
    const std::size_t n = tempos.size();
    putU32(out, static_cast<std::uint32_t>(n));
    std::vector<std::uint8_t> map(10 * n);
    std::uint32_t previous = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint32_t delta = tempos[i].tick - previous;
        previous = tempos[i].tick;
        for (int b = 0; b < 3; ++b) map[b * n + i] = static_cast<std::uint8_t>(delta >> (8 * b));
        for (int b = 0; b < 4; ++b) map[3 * n + 4 * i + b] = static_cast<std::uint8_t>(tempos[i].tempo >> (8 * b));
        for (int b = 0; b < 3; ++b) map[(7 + b) * n + i] = tempos[i].signature[b];
    }
    out.insert(out.end(), map.begin(), map.end());

    for (const auto& channel : lists_) {
        if (channel[0].empty()) {
            putU32(out, 0);
            continue;
        }
        for (int l = 0; l < 10; ++l) {
            std::vector<Event> events = channel[l];
            std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.tick < b.tick; });
            const std::size_t count = events.size();
            const int size = (l == 0 || l == 2) ? 5 : 4;
            putU32(out, static_cast<std::uint32_t>(count));
            std::vector<std::uint8_t> planes(size * count);
            std::uint32_t prevTick = 0;
            std::uint8_t run[2] = {0, 0};
            for (std::size_t i = 0; i < count; ++i) {
                const std::uint32_t delta = events[i].tick - prevTick;
                prevTick = events[i].tick;
                for (int b = 0; b < 3; ++b) planes[b * count + i] = static_cast<std::uint8_t>(delta >> (8 * b));
                const std::uint8_t values[2] = {events[i].a, events[i].b};
                for (int v = 0; v < size - 3; ++v) {
                    planes[(3 + v) * count + i] = static_cast<std::uint8_t>(values[v] - run[v]);
                    run[v] = values[v];
                }
            }
            out.insert(out.end(), planes.begin(), planes.end());
        }
    }
    putU32(out, static_cast<std::uint32_t>(global_.size()));
    out.insert(out.end(), global_.begin(), global_.end());
    putU32(out, static_cast<std::uint32_t>(patches_.size()));
    out.insert(out.end(), patches_.begin(), patches_.end());

    if (texts_.empty()) {
        putU32(out, 0);
    } else {
        std::vector<std::uint8_t> speech;
        putU32(speech, static_cast<std::uint32_t>(texts_.size()));
        std::uint32_t offset = static_cast<std::uint32_t>(4 + 4 * texts_.size());
        for (const std::string& t : texts_) {
            putU32(speech, offset);
            offset += static_cast<std::uint32_t>(t.size() + 1);
        }
        for (const std::string& t : texts_) {
            speech.insert(speech.end(), t.begin(), t.end());
            speech.push_back(0);
        }
        putU32(out, static_cast<std::uint32_t>(speech.size()));
        out.insert(out.end(), speech.begin(), speech.end());
    }
    return out;
}

}  // namespace synth
