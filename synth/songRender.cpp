/*
 * Measures a song by sequencing it without synthesis, converts seconds to frames, and renders a
 * song into a 16-bit stereo WAV through a SongPlayer. The default length is the last event's frame
 * plus a ring-out, capped at an hour. renderSongWav loads the song, writes the header and
 * restarts, then renders and converts fixed chunks, tracking cross-channel voice steals and the
 * peak sample for the report.
 */
#include "synth/songRender.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "synth/player.h"
#include "synth/soundOutput.h"
#include "synth/wavFile.h"

namespace synth {

// The observer runs at every dispatch, so `end` finishes as the frame at which the final events
// take effect.
std::uint64_t songEndFrame(const SongDirectory& song) {
    Sequencer seq(nullptr);
    seq.setSong(&song);
    seq.rewind();
    // Zero makes the first render dispatch tick 0 at frame 0 instead of waiting.
    seq.setSamplesToNextEvent(0);
    // No player starts this sequencer, so it is started by hand; with silent still set, render
    // would only write zeros and never dispatch.
    seq.running = 1;
    seq.silent = 0;
    std::uint64_t end = 0;
    seq.setObserver([&](const std::uint8_t*) { end = seq.framesPlayed(); });
    // Large chunks: the sequencer dispatches inside them at the exact frames.
    while (seq.running) seq.render(nullptr, 1u << 20);
    return end;
}

std::uint64_t framesOfSeconds(double seconds) {
    // Zero or negative seconds give 0; 3 s gives 132,300 frames.
    return seconds > 0.0 ? static_cast<std::uint64_t>(std::llround(seconds * kSampleRate)) : 0;
}

// Sequences the whole song once; a last event at 441,000 frames gives wanted = 573,300.
RenderLength defaultRenderLength(const SongDirectory& song) {
    RenderLength length;
    const std::uint64_t most = framesOfSeconds(kMaxRenderSeconds);
    length.wanted = songEndFrame(song) + framesOfSeconds(kRingOutSeconds);
    length.capped = length.wanted > most;
    length.frames = std::min(length.wanted, most);
    return length;
}

bool renderSongWav(const std::uint8_t* song, std::size_t size, std::uint64_t frames, std::FILE* out, std::string* error,
                   const RenderProgress& progress, RenderReport* report) {
    SongPlayer player;
    if (!player.load(song, size, error)) return false;
    std::uint32_t takenFromOtherChannel = 0;
    // Counts only steals where a note took a voice of another channel; the engine's statistics
    // supply the other figures.
    player.engine().setStealObserver([&](const VoiceSteal& steal) {
        if (steal.fromChannel != steal.toChannel) ++takenFromOtherChannel;
    });
    // Checked before anything is rendered; a false return is taken to mean a length the WAV header
    // cannot describe.
    if (!writeWavHeader(out, frames)) {
        if (error) *error = "a WAV file holds at most " + std::to_string(kMaxWavFrames / kSampleRate) + " s";
        return false;
    }
    player.restart();
    constexpr std::uint32_t kChunk = 4096;
    std::vector<float> floats(2 * kChunk);
    std::vector<std::int16_t> pcm(2 * kChunk);
    std::uint64_t done = 0;
    int peak = 0;
    while (done < frames) {
        const auto n = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, frames - done));
        player.render(floats.data(), n);
        // The scale 32768 maps nominal +-1 floats to 16-bit samples.
        convertToPcm16(floats.data(), pcm.data(), 2 * n, 32768.0f);
        writeWavSamples(out, pcm.data(), 2 * n);
        // The peak is measured on the converted 16-bit samples.
        for (std::uint32_t i = 0; i < 2 * n; ++i) peak = std::max(peak, std::abs(static_cast<int>(pcm[i])));
        done += n;
        // Reports every 64 chunks (262,144 frames) and once at the end.
        if (progress && ((done / kChunk) % 64 == 0 || done == frames)) progress(done, frames);
    }
    if (report) {
        const VoiceStatistics& voices = player.engine().voiceStatistics();
        report->mostActiveVoices = voices.mostActiveVoices;
        report->heldNotesStolen = voices.heldNotesStolen;
        report->takenFromOtherChannel = takenFromOtherChannel;
        report->releasesCut = voices.releasesCut;
        report->peakSample = peak;
    }
    // Write errors are checked only here, after the last samples.
    if (std::fflush(out) != 0 || std::ferror(out)) {
        if (error) *error = "writing the song failed";
        return false;
    }
    return true;
}

}  // namespace synth
