#pragma once
// The synthesizer engine: 32 voices on 16 channels, driven by MIDI-style message
// streams, rendering blocks of 128 stereo frames through the voice units, the channel
// and global effects and the speech shaper of channel 15. Every sound parameter is
// recomputed once per block from the channel's patch and its modulation routes.
//
//   SynthEngine engine;
//   engine.initSynth(patchBlock, patchSize);
//   engine.loadGlobalParameters(globalBlock, globalSize);
//   engine.setSpeechTexts(texts, count);
//   engine.processMidi(stream);          // e.g. {0xC0, 3, 0x90, 60, 100, 0xFD}
//   engine.renderSynth(out, frames);      // interleaved stereo floats, nominal +-1

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "synth/effects.h"
#include "synth/speech.h"
#include "synth/units.h"

namespace synth {

constexpr int kVoiceCount = 32;
constexpr int kChannelCount = 16;
constexpr int kVoiceParameterCount = 59;
constexpr int kChannelParameterCount = 25;
constexpr int kPatchHeaderSize = 86;  // parameters, maximum voices, route count
constexpr int kSpeechChannel = 15;
constexpr std::uint8_t kMidiEnd = 0xFD;

// The song's instrument patches: a table of u32 offsets (one per program number,
// relative to the block) followed by the records. The table ends where the first
// record starts.
class PatchBank {
public:
    // Checks the table and every record against the block's end.
    static bool validate(const std::uint8_t* block, std::size_t size, std::string* error);
    // Takes a validated block; an invalid one leaves the bank empty.
    void assign(const std::uint8_t* block, std::size_t size);
    // The record of a program, or null when the table has no such program.
    const std::uint8_t* patch(int program) const;
    int count() const { return count_; }

private:
    const std::uint8_t* block_ = nullptr;
    int count_ = 0;
};

struct Voice {
    std::int32_t note = 0;
    float velocity = 0.0f;
    std::int32_t gate = 0;
    float amplitude = 0.0f;
    float amplitudeStep = 0.0f;
    float transpose = 0.0f;
    std::int32_t filterRouting = 0;
    float panLeft = 0.0f, panRight = 0.0f;
    float filter1Gain = 1.0f, filter2Gain = 1.0f;
    std::int32_t phaseReset = 0;
    Oscillator oscillators[3];
    Filter filters[2];
    Envelope envelopes[2];
    Lfo lfos[2];
    InsertEffect insert;
};

// What the voice allocator did since the engine was initialised: how often a note took
// a voice that was still sounding, and how many voices were busy at most.
struct VoiceStatistics {
    std::uint32_t heldNotesStolen = 0;  // the voice's key was still held
    std::uint32_t releasesCut = 0;      // the voice was in its release
    int mostActiveVoices = 0;           // at any block
    std::uint32_t blocksAllBusy = 0;    // blocks with every voice active
};

// One voice taken while it sounded, for tools that explain where a mix runs short.
struct VoiceSteal {
    int voice;
    int fromChannel, fromNote;
    bool wasHeld;
    int toChannel, toNote;
};

class SynthEngine {
public:
    SynthEngine();
    ~SynthEngine();
    SynthEngine(const SynthEngine&) = delete;
    SynthEngine& operator=(const SynthEngine&) = delete;

    // Resets the whole engine. The patch block must stay valid while the engine plays.
    void initSynth(const std::uint8_t* patchBlock, std::size_t patchSize, int sampleRate = kSampleRate);
    // Interprets every message of a stream that ends in 0xFD.
    void processMidi(const std::uint8_t* stream);
    // Writes `frames` interleaved stereo frames of output.
    void renderSynth(float* out, std::uint32_t frames);
    // The song's global block (its first 22 bytes set the global effects).
    void loadGlobalParameters(const std::uint8_t* block, std::size_t size);
    // Text table of the speech channel (the first 64 entries are used).
    void setSpeechTexts(const char* const* texts, int count);

    // Inspection, for tools and tests.
    int assignment(int voice) const { return assignment_[voice]; }
    const Voice& voice(int index) const { return voices_[index]; }
    const Channel& channel(int index) const { return *channels_[index]; }
    int program(int channel) const { return channelInfo_[channel][0]; }
    int controller(int channel, int number) const { return channelInfo_[channel][number]; }
    float voiceParameter(int voice, int index) const { return voiceParameters_[voice][index]; }
    float channelParameter(int channel, int index) const { return channelParameters_[channel][index]; }
    const Speech& speech() const { return speech_; }
    const PatchBank& patches() const { return patches_; }
    const VoiceStatistics& voiceStatistics() const { return statistics_; }
    // Called at every note that takes a sounding voice (not reset by initSynth).
    void setStealObserver(std::function<void(const VoiceSteal&)> observer) { stealObserver_ = std::move(observer); }

private:
    void noteOn(int channel, int note, int velocity);
    void noteOff(int channel, int note);
    void programChange(int channel, int value);
    void controlChange(int channel, int number, int value);
    int allocateVoice(int channel, int maximum) const;
    void updateVoiceParameters(int voice);
    void updateChannelParameters(int channel);
    void blockTick();
    void renderBlock();
    void runChannelInserts(const int* channels, int count);
    void finishVoice(int index, float* channelBuffer);
    void rampAmplitudes();

    PatchBank patches_;
    VoiceStatistics statistics_;
    std::function<void(const VoiceSteal&)> stealObserver_;
    int sampleRate_ = kSampleRate;
    float incrementScale_ = 0.0f;
    SeedSource seeds_;
    std::uint8_t runningStatus_ = 0;
    std::uint32_t stampCounter_ = 0;
    std::int32_t assignment_[kVoiceCount];
    std::uint32_t stamp_[kVoiceCount];
    float voiceParameters_[kVoiceCount][kVoiceParameterCount];
    // The parameters and note each voice's units were last set from.
    float appliedParameters_[kVoiceCount][kVoiceParameterCount];
    std::int32_t appliedNote_[kVoiceCount];
    bool parametersApplied_[kVoiceCount];
    std::uint8_t channelInfo_[kChannelCount][8];
    float channelParameters_[kChannelCount][kChannelParameterCount];
    int framesLeft_ = 0;
    float block_[2 * kBlockFrames];
    float reverbBus_[kBlockFrames];
    float delayBus_[kBlockFrames];
    // One stereo block per channel: the channels' chains run stage by stage, all
    // channels at a time, and are mixed in channel order at the end.
    alignas(16) float channelBuffers_[kChannelCount][2 * kBlockFrames];
    alignas(16) float channelSides_[kChannelCount][2][kBlockFrames];
    // Every active voice's block: oscillators, then both filters of all voices at once.
    alignas(16) float voiceBuffers_[kVoiceCount][kBlockFrames];
    alignas(16) float voiceBuffers2_[kVoiceCount][kBlockFrames];
    // Each voice's amplitude per frame of the block (frame-major: all voices step together).
    alignas(16) float amplitudeRamps_[kBlockFrames][kVoiceCount];
    // The noise oscillators of all active voices, rendered side by side first.
    alignas(16) float noiseBuffers_[3 * kVoiceCount][kBlockFrames];
    Voice voices_[kVoiceCount];
    std::unique_ptr<Channel> channels_[kChannelCount];
    GlobalEffects global_;
    Speech speech_;
};

}  // namespace synth
