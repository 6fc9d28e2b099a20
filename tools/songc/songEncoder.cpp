// Encodes a compiled Song: the patches become the patch block, and the player's own
// encoder (synth/songWriter.h) writes the file.
#include "tools/songc/songModel.h"

namespace songc {
namespace {

// Stores the message only when error is not null; always returns false.
bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Splits the flat parameters: the first 59 bytes go to the voice block, the remaining 25 to the
// channel block.
synth::PatchRecord patchRecord(const Patch& patch) {
    synth::PatchRecord record;
    std::copy(patch.params.begin(), patch.params.begin() + kVoiceParameterCount, record.voice);
    std::copy(patch.params.begin() + kVoiceParameterCount, patch.params.end(), record.channel);
    record.maxVoices = patch.maxVoices;
    for (const Route& r : patch.routes) record.routes.push_back({r.source, r.amount, r.destination});
    return record;
}

}  // namespace

bool encodeSong(const Song& song, std::vector<uint8_t>& out, std::string* error, std::vector<std::string>* warnings) {
    out.clear();
    // Every program the score selects needs a patch.
    for (int c = 0; c < kChannelCount; ++c) {
        const ChannelScore& ch = song.channels[size_t(c)];
        if (ch.notes.empty()) continue;
        for (const auto& p : ch.programs) {
            if (p.value >= song.patches.size() || !song.patches[p.value].defined)
                return fail(error, "channel " + std::to_string(c) + " selects program " + std::to_string(p.value) +
                                       ", which has no patch");
        }
    }
    std::vector<synth::PatchRecord> records;
    // Patches are indexed by program number, so a gap below the highest defined program is
    // rejected.
    for (size_t p = 0; p < song.patches.size(); ++p) {
        const Patch& patch = song.patches[p];
        if (!patch.defined)
            return fail(error, "program " + std::to_string(p) + " has no patch, but a higher program number does");
        // Patches with more than 255 routes are rejected here, before the patch block is built.
        if (patch.routes.size() > 255) return fail(error, "patch " + std::to_string(p) + " has more than 255 routes");
        records.push_back(patchRecord(patch));
    }
    synth::SongScore score;
    score.ticksPerQuarter = song.ticksPerQuarter;
    score.tempoMap = song.tempoMap;
    score.channels = song.channels;
    score.globals = song.globals;
    // The patches are built into one patch block before the player's encoder writes the file.
    score.patchBlock = synth::buildPatchBlock(records);
    score.texts = song.texts;
    return synth::encodeSong(score, out, error, warnings);
}

}  // namespace songc
