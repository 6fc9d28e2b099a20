/*
 * Turns MIDI-style byte streams into interleaved stereo output one block at a time. processMidi
 * updates channel programs and controllers and starts or releases voices. renderSynth, each time
 * the current block is used up, calls blockTick to recompute every active voice's parameters from
 * its channel's patch and routes, then renderBlock to run oscillators, filters, amplitude ramps,
 * channel effects and the global effects into block_. assignment_ (-1 for a free voice) links
 * voices to channels and decides which voices render. PatchBank keeps only the caller's block
 * pointer, which noteOn and the parameter updates read on every block.
 */
#include "synth/engine.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace synth {

namespace {
// Little-endian read that needs no alignment: bytes 10 00 00 00 give 16.
inline std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// Parameters stay in 0..128 after each route; negative results (and -0, NaN) become 0.
inline float clampParameter(float v) {
    if (!(v > 0.0f)) return 0.0f;
    return v > 128.0f ? 128.0f : v;
}
}  // namespace

// ---------------------------------------------------------------------------------
// Patch bank

bool PatchBank::validate(const std::uint8_t* block, std::size_t size, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    // An empty block passes here, and assign() then leaves the bank empty because it needs at
    // least 4 bytes.
    if (size == 0) return true;
    if (size < 4) return fail("patch block shorter than its table");
    // Starts as an upper bound on the table length and shrinks as entries are read, because the
    // table ends where the lowest record offset begins.
    std::size_t count = size / 4;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t offset = readU32(block + 4 * i);
        // An entry must point past itself and every entry before it; for example, entry 1 needs an
        // offset of at least 8.
        if (offset < 4 * (i + 1)) return fail("patch table entry " + std::to_string(i) + " points into the table");
        // Example: size 200 with a first offset of 8 gives count 2, so only entries 0 and 1 are
        // checked.
        count = std::min<std::size_t>(count, offset / 4);
        // offset > size is tested first so that size - offset cannot wrap around; each record
        // needs a full 86-byte header.
        if (offset > size || size - offset < static_cast<std::size_t>(kPatchHeaderSize))
            return fail("patch " + std::to_string(i) + " runs past the patch block");
        // Header byte 85 holds the route count, and each route takes 3 bytes after the header.
        // Example: offset 8 with 2 routes needs 8 + 86 + 6 = 100 bytes.
        const std::size_t routes = block[offset + 85];
        if (size - offset - kPatchHeaderSize < 3 * routes)
            return fail("modulation routes of patch " + std::to_string(i) + " run past the patch block");
    }
    return true;
}

void PatchBank::assign(const std::uint8_t* block, std::size_t size) {
    // The bank is cleared first, so any rejected block leaves it empty rather than pointing at the
    // old block.
    block_ = nullptr;
    count_ = 0;
    if (!block || size < 4 || !validate(block, size, nullptr)) return;
    std::size_t count = size / 4;
    // Computes the table length the same way validate() does, so patch() only accepts programs
    // whose entries were checked.
    for (std::size_t i = 0; i < count; ++i) count = std::min<std::size_t>(count, readU32(block + 4 * i) / 4);
    block_ = block;
    count_ = static_cast<int>(count);
}

const std::uint8_t* PatchBank::patch(int program) const {
    if (program < 0 || program >= count_) return nullptr;
    // The offset was bounds-checked by validate(), so the record and its routes lie inside the
    // block.
    return block_ + readU32(block_ + 4 * program);
}

// ---------------------------------------------------------------------------------
// Engine

SynthEngine::SynthEngine() {
    // The channels must exist before initSynth, because it resets each of them.
    for (auto& c : channels_) c = std::make_unique<Channel>();
    // With an empty bank every patch() lookup returns null, so notes play nothing until initSynth
    // is given a patch block.
    initSynth(nullptr, 0);
}

SynthEngine::~SynthEngine() = default;

void SynthEngine::initSynth(const std::uint8_t* patchBlock, std::size_t patchSize, int sampleRate) {
    runningStatus_ = 0;
    stampCounter_ = 0;
    statistics_ = VoiceStatistics();
    std::memset(stamp_, 0, sizeof stamp_);
    std::memset(voiceParameters_, 0, sizeof voiceParameters_);
    std::memset(channelInfo_, 0, sizeof channelInfo_);
    std::memset(channelParameters_, 0, sizeof channelParameters_);
    std::memset(block_, 0, sizeof block_);
    framesLeft_ = 0;

    sampleRate_ = sampleRate;
    // A fixed frequency times 2^31, divided by the sample rate. Doubling the sample rate halves
    // every oscillator increment.
    incrementScale_ = 261.6255798f * 2147483648.0f / static_cast<float>(sampleRate);

    patches_.assign(patchBlock, patchSize);
    // Restarting the seed sequence makes the oscillators and LFOs of every voice get the same
    // seeds, in the same order, after each initSynth.
    seeds_.restart();
    for (int i = 0; i < kVoiceCount; ++i) {
        Voice& v = voices_[i];
        v = Voice();
        for (Oscillator& o : v.oscillators) o.reset(seeds_.next());
        for (Envelope& e : v.envelopes) e.reset();
        for (Filter& f : v.filters) f.reset();
        for (Lfo& l : v.lfos) l.reset(seeds_.next());
        v.insert.reset();
        assignment_[i] = -1;
        parametersApplied_[i] = false;
    }
    for (int c = 0; c < kChannelCount; ++c) {
        // Controller 7 starts at 127 and all other controllers start at 0 (from the memset). The
        // program, in slot 0, starts at 0.
        channelInfo_[c][7] = 127;
        channels_[c]->reset();
    }
    global_.reset();
    speech_.startUp(sampleRate);
}

void SynthEngine::loadGlobalParameters(const std::uint8_t* block, std::size_t size) {
    global_.loadGlobalParameters(block, size);
}

void SynthEngine::setSpeechTexts(const char* const* texts, int count) { speech_.setTexts(texts, count); }

void SynthEngine::processMidi(const std::uint8_t* stream) {
    if (!stream) return;
    const std::uint8_t* p = stream;
    for (;;) {
        // Running status: a byte below 0x80 is taken as the first data byte of the last status
        // seen. Before any status byte, runningStatus_ is 0 and falls to the default case.
        std::uint8_t b = *p++;
        if (b == kMidiEnd) return;
        if (b & 0x80) {
            runningStatus_ = b;
            b = *p++;
            if (b == kMidiEnd) return;  // data bytes are 7-bit: a lone status ends here
        }
        const int channel = runningStatus_ & 0x0F;
        // At the end marker, data() returns -1 without advancing, and every caller then returns. A
        // message cut short by 0xFD is dropped.
        auto data = [&p]() -> int { return *p == kMidiEnd ? -1 : *p++; };
        switch (runningStatus_ >> 4) {
            // Example: {0xC0, 3, 0x90, 60, 100, 0xFD} selects program 3 on channel 0, then starts
            // note 60 at velocity 100. A note-on with velocity 0 counts as a note-off.
            case 0x9: {
                const int velocity = data();
                if (velocity < 0) return;
                if (velocity == 0)
                    noteOff(channel, b);
                else
                    noteOn(channel, b, velocity);
                break;
            }
            case 0x8:
                if (data() < 0) return;
                noteOff(channel, b);
                break;
            case 0xB: {
                const int value = data();
                if (value < 0) return;
                controlChange(channel, b, value);
                break;
            }
            // A program change has a single data byte, already read into b.
            case 0xC:
                programChange(channel, b);
                break;
            case 0xA:
            case 0xE:
                if (data() < 0) return;  // aftertouch and pitch bend: consumed, no effect
                break;
            // These cases read only b, so one following byte is consumed as their data.
            default:
                break;  // channel pressure, system messages: ignored
        }
    }
}

void SynthEngine::controlChange(int channel, int number, int value) {
    // Slot 0 of a channel's row holds the program, so only controllers 1 to 7 fit; other numbers
    // are dropped.
    if (number < 1 || number > 7) return;
    channelInfo_[channel][number] = static_cast<std::uint8_t>(value);
    if (channel == kSpeechChannel) speech_.controller(number, value);
}

void SynthEngine::programChange(int channel, int value) {
    value &= 0x7F;
    // Switching to a different program frees that channel's voices at once, with no release. They
    // are picked up again only by later notes.
    if (value != channelInfo_[channel][0]) {
        channelInfo_[channel][0] = static_cast<std::uint8_t>(value);
        for (int i = 0; i < kVoiceCount; ++i)
            if (assignment_[i] == channel) assignment_[i] = -1;
    }
    // Controllers 1 to 6 are cleared on every program change, even to the same program. Controller
    // 7 keeps its value.
    for (int n = 1; n <= 6; ++n) channelInfo_[channel][n] = 0;
}

void SynthEngine::noteOff(int channel, int note) {
    if (channel == kSpeechChannel) speech_.noteOff();
    for (int i = 0; i < kVoiceCount; ++i) {
        // Only the first held voice with this note is released. Repeated note-ons of one key
        // therefore need as many note-offs.
        if (assignment_[i] == channel && voices_[i].note == note && voices_[i].gate) {
            voices_[i].gate = 0;
            return;
        }
    }
}

int SynthEngine::allocateVoice(int channel, int maximum) const {
    // How many voices the channel holds now; this decides whether the channel may take a voice
    // from another channel.
    int count = 0;
    for (int i = 0; i < kVoiceCount; ++i)
        if (assignment_[i] == channel) ++count;
    // Picks, among the voices that accept() allows, the one with the lowest stamp, which is the
    // note started longest ago. It returns -1 if none are allowed.
    auto oldest = [this](auto accept) {
        int best = -1;
        for (int i = 0; i < kVoiceCount; ++i)
            if (accept(i) && (best < 0 || stamp_[i] < stamp_[best])) best = i;
        return best;
    };
    // Under the patch's limit, a free voice is used first, then the oldest released voice of any
    // channel, then the oldest voice of all. At or over the limit, the channel reuses its own
    // voices only. With a limit of 0 and no voices, the result is -1.
    if (count < maximum) {
        for (int i = 0; i < kVoiceCount; ++i)
            if (assignment_[i] < 0) return i;
        const int released = oldest([this](int i) { return voices_[i].gate == 0; });
        return released >= 0 ? released : oldest([](int) { return true; });
    }
    const int released = oldest([&](int i) { return assignment_[i] == channel && voices_[i].gate == 0; });
    return released >= 0 ? released : oldest([&](int i) { return assignment_[i] == channel; });
}

void SynthEngine::noteOn(int channel, int note, int velocity) {
    if (channel == kSpeechChannel) speech_.noteOn();
    // The patch comes from the channel's current program. Header byte 84 is the voice limit passed
    // to the allocator.
    const std::uint8_t* patch = patches_.patch(channelInfo_[channel][0]);
    if (!patch) return;  // a program the song does not define plays nothing
    const int index = allocateVoice(channel, patch[84]);
    if (index < 0) return;
    // A voice that is still assigned is being stolen, either while held or during its release, and
    // is counted as such.
    if (assignment_[index] >= 0) {
        const bool held = voices_[index].gate != 0;
        if (held)
            ++statistics_.heldNotesStolen;
        else
            ++statistics_.releasesCut;
        if (stealObserver_) stealObserver_({index, assignment_[index], voices_[index].note, held, channel, note});
    }
    // assignment_ must be set before updateVoiceParameters, because that method looks up the patch
    // through the voice's channel.
    assignment_[index] = channel;
    stamp_[index] = stampCounter_++;
    Voice& v = voices_[index];
    // Note and velocity are set before the update so that key tracking and velocity
    // routes see the new note from the first block on.
    v.note = note;
    v.velocity = static_cast<float>(velocity);
    updateVoiceParameters(index);
    // Sets every oscillator's pitch, including oscillators whose settings the update kept.
    for (Oscillator& o : v.oscillators) o.note = static_cast<float>(note) + v.transpose;
    v.gate = 1;
    v.envelopes[0].noteOn();
    v.envelopes[1].noteOn();
    if (v.phaseReset) {
        for (Oscillator& o : v.oscillators) o.phase = 0;
    }
    // The increments are recomputed after the pitch and phase are final.
    for (Oscillator& o : v.oscillators) o.updateIncrement(incrementScale_);
    v.lfos[0].noteOn();
    v.lfos[1].noteOn();
}

void SynthEngine::updateVoiceParameters(int index) {
    Voice& v = voices_[index];
    const int channel = assignment_[index];
    const std::uint8_t* patch = patches_.patch(channelInfo_[channel][0]);
    // When the patch is missing, the parameters from the previous update stay as they were.
    float* p = voiceParameters_[index];
    if (!patch) return;
    // Bytes above 128 are outside every parameter's range (a pan of 255 would take the
    // square root of a negative number): they count as 128, as after modulation.
    for (int j = 0; j < kVoiceParameterCount; ++j) p[j] = static_cast<float>(std::min<int>(patch[j], 128));
    const int routes = patch[85];
    // Each route is three bytes: source, amount, destination.
    for (int r = 0; r < routes; ++r) {
        const std::uint8_t* route = patch + kPatchHeaderSize + 3 * r;
        const int destination = route[2];
        // Destinations from 59 up are channel parameters, handled in updateChannelParameters.
        if (destination >= kVoiceParameterCount) continue;
        const int source = route[0];
        float value;
        // Any source not matched below is key tracking, (note - 48) * 2; note 60 gives 24.
        if (source == kSourceVelocity)
            value = v.velocity;
        else if (source <= kSourceLastController)
            value = static_cast<float>(channelInfo_[channel][source]);
        else if (source == kSourceEnvelope1)
            value = v.envelopes[0].output;
        else if (source == kSourceEnvelope2)
            value = v.envelopes[1].output;
        else if (source == kSourceLfo1)
            value = v.lfos[0].output;
        else if (source == kSourceLfo2)
            value = v.lfos[1].output;
        else
            value = static_cast<float>((v.note - 48) * 2);
        // An amount of 64 adds nothing, 0 subtracts the full source value and 128 adds it.
        // Example: base 64, velocity 100 and amount 96 give 64 + 50 = 114. Clamping after each
        // route makes route order matter: +100 and then -100 on 64 gives 28.
        p[destination] = clampParameter(p[destination] + value * (static_cast<float>(route[1]) - 64.0f) / 64.0f);
    }

    // Semitones relative to 64, added to each oscillator's note.
    v.transpose = p[1] - 64.0f;
    v.filterRouting = roundToInt(p[26]);
    // Equal-power pan: 0 gives full left, 128 full right, and 64 gives sqrt(0.5) on both sides.
    v.panLeft = std::sqrt(1.0f - p[0] / 128.0f);
    v.panRight = std::sqrt(p[0] / 128.0f);
    const float balance = p[27] - 64.0f;
    // Above 64, filter 1 is lowered; below 64, filter 2 is. Example: 96 gives filter1Gain 0.5 and
    // filter2Gain 1.
    if (roundToInt(balance) >= 0) {
        v.filter1Gain = 1.0f - balance / 64.0f;
        v.filter2Gain = 1.0f;
    } else {
        v.filter1Gain = 1.0f;
        v.filter2Gain = 1.0f + balance / 64.0f;
    }
    v.phaseReset = roundToInt(p[58]);
    // Each unit derives its settings from its own parameters alone: a unit whose
    // parameters (and the voice's note) are what they were at the last update keeps
    // them, which spares the exponentials of every unmodulated unit in every block.
    float* applied = appliedParameters_[index];
    // Right after initSynth, or when the note changed, nothing counts as known and every unit is
    // set again.
    const bool known = parametersApplied_[index] && appliedNote_[index] == v.note;
    auto unchanged = [&](int first, int count) {
        // The comparison is bitwise. clampParameter turns -0 and NaN into 0, so equal clamped
        // values compare equal.
        return known && std::memcmp(p + first, applied + first, sizeof(float) * static_cast<std::size_t>(count)) == 0;
    };
    // The oscillators depend on the transpose too, so a change in p[1] resets all three.
    const bool sameTranspose = unchanged(1, 1);
    for (int k = 0; k < 3; ++k) {
        Oscillator& o = v.oscillators[k];
        // Oscillator k uses the six parameters from 2 + 6k: 2 to 7, 8 to 13 and 14 to 19.
        if (sameTranspose && unchanged(2 + 6 * k, 6)) continue;
        o.setParameters(p + 2 + 6 * k);
        o.note = static_cast<float>(v.note) + v.transpose;
        o.updateIncrement(incrementScale_);
    }
    if (!unchanged(32, 6)) v.envelopes[0].setParameters(p + 32);
    if (!unchanged(38, 6)) v.envelopes[1].setParameters(p + 38);
    if (!unchanged(20, 3)) v.filters[0].setParameters(p[20], p[21], p[22]);
    if (!unchanged(23, 3)) v.filters[1].setParameters(p[23], p[24], p[25]);
    if (!unchanged(44, 7)) v.lfos[0].setParameters(p + 44);
    if (!unchanged(51, 7)) v.lfos[1].setParameters(p + 51);
    if (!unchanged(28, 4)) v.insert.setParameters(p + 28);
    // The whole row is recorded only after the units are set, so the next block compares against
    // what they actually use.
    std::memcpy(applied, p, sizeof appliedParameters_[index]);
    appliedNote_[index] = v.note;
    parametersApplied_[index] = true;
}

void SynthEngine::updateChannelParameters(int channel) {
    const std::uint8_t* patch = patches_.patch(channelInfo_[channel][0]);
    if (!patch) return;
    float* q = channelParameters_[channel];
    // The channel's parameters follow the 59 voice parameters in the header, at bytes 59 to 83.
    for (int j = 0; j < kChannelParameterCount; ++j)
        q[j] = static_cast<float>(std::min<int>(patch[kVoiceParameterCount + j], 128));
    const int routes = patch[85];
    for (int r = 0; r < routes; ++r) {
        const std::uint8_t* route = patch + kPatchHeaderSize + 3 * r;
        const int destination = route[2] - kVoiceParameterCount;
        const int source = route[0];
        // Channel routes take controllers only: there is no velocity or envelope per channel.
        if (destination < 0 || destination >= kChannelParameterCount || source < kSourceFirstController ||
            source > kSourceLastController)
            continue;
        const float value = static_cast<float>(channelInfo_[channel][source]);
        q[destination] = clampParameter(q[destination] + value * (static_cast<float>(route[1]) - 64.0f) / 64.0f);
    }
    // Runs on every block for each channel with a patch, even when no voice is sounding.
    channels_[channel]->setParameters(q);
}

void SynthEngine::blockTick() {
    int active = 0;
    for (int i = 0; i < kVoiceCount; ++i) {
        if (assignment_[i] < 0) continue;
        Voice& v = voices_[i];
        // A voice whose amplitude envelope ended at the previous tick has rendered its
        // fade to zero in that block; now it is free.
        if (v.envelopes[0].stage == kEnvelopeIdle) {
            assignment_[i] = -1;
            continue;
        }
        // Parameters are updated before the envelopes and LFOs step, so routes see the outputs
        // from the previous tick.
        updateVoiceParameters(i);
        v.envelopes[0].step(v.gate != 0);
        v.envelopes[1].step(v.gate != 0);
        v.lfos[0].step();
        v.lfos[1].step();
        // The ramp goes from the current amplitude to the envelope output divided by 128, over 128
        // frames. Example: from 0 toward an output of 64, the step is 0.5 / 128.
        v.amplitudeStep = (v.envelopes[0].output / 128.0f - v.amplitude) / 128.0f;
        ++active;
    }
    statistics_.mostActiveVoices = std::max(statistics_.mostActiveVoices, active);
    if (active == kVoiceCount) ++statistics_.blocksAllBusy;
    // Every channel is updated, including channels with no active voice.
    for (int c = 0; c < kChannelCount; ++c) updateChannelParameters(c);
    speech_.controlTick();
    framesLeft_ = kBlockFrames;
}

void SynthEngine::finishVoice(int index, float* channelBuffer) {
    Voice& v = voices_[index];
    float* buffer = voiceBuffers_[index];
    if (!v.insert.isFilter()) v.insert.runMono(buffer, kBlockFrames);  // filters ran batched
    const float panLeft = v.panLeft, panRight = v.panRight;
    int i = 0;
#if defined(__SSE2__)
    // The vector path handles four frames at a time. The unpack steps interleave l and r into L0
    // R0 L1 R1 and L2 R2 L3 R3.
    const __m128 left = _mm_set1_ps(panLeft), right = _mm_set1_ps(panRight);
    for (; i < kBlockFrames; i += 4) {
        const __m128 amplitude = _mm_setr_ps(amplitudeRamps_[i][index], amplitudeRamps_[i + 1][index],
                                             amplitudeRamps_[i + 2][index], amplitudeRamps_[i + 3][index]);
        const __m128 s = _mm_mul_ps(_mm_loadu_ps(buffer + i), amplitude);
        const __m128 l = _mm_mul_ps(s, left), r = _mm_mul_ps(s, right);
        float* out = channelBuffer + 2 * i;
        // The voice is added into the channel buffer, so the caller must clear that buffer first.
        _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(l, r)));
        _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_unpackhi_ps(l, r)));
    }
#endif
    // Finishes any frames the vector loop left, or the whole block when SSE2 is not available.
    for (; i < kBlockFrames; ++i) {
        const float s = buffer[i] * amplitudeRamps_[i][index];
        channelBuffer[2 * i] += s * panLeft;
        channelBuffer[2 * i + 1] += s * panRight;
    }
}

// Every voice's amplitude for each frame of the block: the ramp adds its step frame by
// frame, one long chain per voice, so all voices step together.
void SynthEngine::rampAmplitudes() {
    alignas(16) float amplitude[kVoiceCount];
    alignas(16) float step[kVoiceCount];
    for (int i = 0; i < kVoiceCount; ++i) {
        amplitude[i] = voices_[i].amplitude;
        step[i] = voices_[i].amplitudeStep;
    }
    for (int f = 0; f < kBlockFrames; ++f) {
        for (int i = 0; i < kVoiceCount; ++i) {
            // Each value is stored before the step is added: frame 0 gets the current amplitude
            // and frame 127 gets amplitude + 127 * step.
            amplitudeRamps_[f][i] = amplitude[i];
            amplitude[i] += step[i];
        }
    }
    // Only assigned voices keep the end of their ramp; a free voice's stored amplitude stays as it
    // was.
    for (int i = 0; i < kVoiceCount; ++i)
        if (assignment_[i] >= 0) voices_[i].amplitude = amplitude[i];
}

void SynthEngine::renderBlock() {
    // The output block and both effect buses are rebuilt from zero on every block.
    std::memset(block_, 0, sizeof block_);
    std::memset(reverbBus_, 0, sizeof reverbBus_);
    std::memset(delayBus_, 0, sizeof delayBus_);

    // Voice chain, first half, for every active voice: oscillators, then filter 1 (in
    // place) and filter 2 (in place after filter 1, or on a copy of the oscillators in
    // parallel routing), the filters of all voices side by side.
    Filter* filters[kVoiceCount];
    const float* in[kVoiceCount];
    float* out[kVoiceCount];
    Oscillator* noisy[3 * kVoiceCount];
    float* noise[3 * kVoiceCount];
    int noiseCount = 0;
    // Collects the noise oscillators in voice order. The render loop below reads noiseBuffers_ in
    // the same order through noiseIndex, so the two loops must visit voices and oscillators in the
    // same order.
    for (int i = 0; i < kVoiceCount; ++i) {
        if (assignment_[i] < 0) continue;
        for (Oscillator& o : voices_[i].oscillators) {
            if (o.waveform != kWaveformNoise) continue;
            noisy[noiseCount] = &o;
            noise[noiseCount] = noiseBuffers_[noiseCount];
            ++noiseCount;
        }
    }
    renderNoise(noisy, noise, noiseCount);
    int first = 0, second = 0, noiseIndex = 0;
    for (int i = 0; i < kVoiceCount; ++i) {
        if (assignment_[i] < 0) continue;
        Voice& v = voices_[i];
        float* buffer = voiceBuffers_[i];
        std::memset(buffer, 0, sizeof voiceBuffers_[i]);
        for (Oscillator& o : v.oscillators) {
            if (o.waveform == kWaveformNoise)
                o.combineRendered(buffer, noiseBuffers_[noiseIndex++]);
            else
                o.run(buffer);
        }
        // The copy is taken before filter 1 runs in place, so that in parallel routing filter 2
        // filters the raw oscillators.
        if (v.filterRouting == kRoutingParallel) std::memcpy(voiceBuffers2_[i], buffer, sizeof voiceBuffers_[i]);
        filters[first] = &v.filters[0];
        in[first] = out[first] = buffer;
        ++first;
    }
    runFilters(filters, in, out, first);
    for (int i = 0; i < kVoiceCount; ++i) {
        // Voices routed through filter 1 only skip filter 2. Serial routing filters filter 1's
        // output again, in place.
        if (assignment_[i] < 0 || voices_[i].filterRouting == kRoutingFirstOnly) continue;
        float* buffer = voices_[i].filterRouting == kRoutingParallel ? voiceBuffers2_[i] : voiceBuffers_[i];
        filters[second] = &voices_[i].filters[1];
        in[second] = out[second] = buffer;
        ++second;
    }
    runFilters(filters, in, out, second);
    // Parallel routing mixes the two filters; then the insert effects that are filters,
    // again side by side (the other insert types run per voice below).
    int inserts = 0;
    for (int i = 0; i < kVoiceCount; ++i) {
        if (assignment_[i] < 0) continue;
        Voice& v = voices_[i];
        float* buffer = voiceBuffers_[i];
        if (v.filterRouting == kRoutingParallel) {
            const float* other = voiceBuffers2_[i];
            for (int k = 0; k < kBlockFrames; ++k) buffer[k] = buffer[k] * v.filter1Gain + other[k] * v.filter2Gain;
        }
        if (v.insert.isFilter()) {
            v.insert.filters[0].stride = 1;
            filters[inserts] = &v.insert.filters[0];
            in[inserts] = out[inserts] = buffer;
            ++inserts;
        }
    }
    runFilters(filters, in, out, inserts);

    // Must run after the voice chains and before finishVoice, which reads amplitudeRamps_.
    rampAmplitudes();
    // Channels with at least one active voice: their voices summed, then the channel
    // chain a stage at a time across all of them, then the mix in channel order.
    int sounding[kChannelCount];
    int soundingCount = 0;
    for (int c = 0; c < kChannelCount; ++c) {
        bool active = false;
        // A channel is rendered only if at least one voice is assigned to it.
        for (int i = 0; i < kVoiceCount && !active; ++i) active = assignment_[i] == c;
        if (!active) continue;
        float* buffer = channelBuffers_[c];
        std::memset(buffer, 0, sizeof channelBuffers_[c]);
        for (int i = 0; i < kVoiceCount; ++i)
            if (assignment_[i] == c) finishVoice(i, buffer);
        // The speech shaper works on channel 15's summed voices, before the channel effects.
        if (c == kSpeechChannel) speech_.shape(buffer);
        sounding[soundingCount++] = c;
    }
    // Compressors: levels per channel, then the gains of all channels side by side.
    Compressor* compressors[kChannelCount] = {};
    float* compressed[kChannelCount] = {};
    int compressorCount = 0;
    for (int k = 0; k < soundingCount; ++k) {
        Compressor& compressor = channels_[sounding[k]]->compressor;
        if (!compressor.isOn()) continue;
        compressors[compressorCount] = &compressor;
        compressed[compressorCount++] = channelBuffers_[sounding[k]];
    }
    // All compressor levels are prepared first, then the gains are applied to all compressed
    // channels together.
    Compressor::prepareMany(compressors, compressed, compressorCount);
    Compressor::runGains(compressors, compressed, compressorCount, kBlockFrames);
    BassBoost* boosts[kChannelCount] = {};
    float* boosted[kChannelCount] = {};
    int boostCount = 0;
    for (int k = 0; k < soundingCount; ++k) {
        BassBoost& boost = channels_[sounding[k]]->bassBoost;
        if (!boost.active) continue;
        boosts[boostCount] = &boost;
        boosted[boostCount++] = channelBuffers_[sounding[k]];
    }
    BassBoost::runMany(boosts, boosted, boostCount);
    for (int k = 0; k < soundingCount; ++k) {
        Channel& ch = *channels_[sounding[k]];
        // Depending on chorusFirst(), the chorus runs either before the insert effect or after it
        // (the loop below).
        if (ch.chorusFirst()) ch.chorus.runInPlace(channelBuffers_[sounding[k]], kBlockFrames);
    }
    runChannelInserts(sounding, soundingCount);
    for (int k = 0; k < soundingCount; ++k) {
        Channel& ch = *channels_[sounding[k]];
        if (!ch.chorusFirst()) ch.chorus.runInPlace(channelBuffers_[sounding[k]], kBlockFrames);
    }
    for (int k = 0; k < soundingCount; ++k)
        channels_[sounding[k]]->mix(channelBuffers_[sounding[k]], reverbBus_, delayBus_, block_);
    // The global effects then run on both buses and the output block.
    global_.run(reverbBus_, delayBus_, block_);
}

// The channels' insert effects. Those that are filters run side by side: both sides of
// every such channel in the lanes of the batched filters.
void SynthEngine::runChannelInserts(const int* channels, int count) {
    Filter* filters[2 * kChannelCount] = {};
    const float* in[2 * kChannelCount] = {};
    float* out[2 * kChannelCount] = {};
    int n = 0;
    for (int k = 0; k < count; ++k) {
        const int c = channels[k];
        InsertEffect& insert = channels_[c]->insert;
        const float* buffer = channelBuffers_[c];
        // Inserts that are not filters work directly on the interleaved stereo buffer.
        if (!insert.isFilter()) {
            insert.runStereo(channelBuffers_[c], kBlockFrames);
            continue;
        }
        // Splits the channel into two mono sides, each with its own filter, so that both sides can
        // take lanes in the batched run.
        for (int i = 0; i < kBlockFrames; ++i)
            channelSides_[c][0][i] = buffer[2 * i], channelSides_[c][1][i] = buffer[2 * i + 1];
        for (int side = 0; side < 2; ++side) {
            filters[n] = &insert.filters[side];
            in[n] = out[n] = channelSides_[c][side];
            ++n;
        }
    }
    runFilters(filters, in, out, n);
    // Interleaves the filtered sides back, only for channels whose insert is a filter.
    for (int k = 0; k < count; ++k) {
        const int c = channels[k];
        if (!channels_[c]->insert.isFilter()) continue;
        float* buffer = channelBuffers_[c];
        for (int i = 0; i < kBlockFrames; ++i)
            buffer[2 * i] = channelSides_[c][0][i], buffer[2 * i + 1] = channelSides_[c][1][i];
    }
}

void SynthEngine::renderSynth(float* out, std::uint32_t frames) {
    while (frames > 0) {
        // A new block is made only when the previous one is fully used, so block boundaries do not
        // depend on how callers split their requests.
        if (framesLeft_ == 0) {
            blockTick();
            renderBlock();
        }
        // Example: a request for 200 frames from a fresh state copies a whole block of 128, then
        // 72 frames of a new block, leaving framesLeft_ at 56 for the next call. A request for 0
        // frames writes nothing.
        const std::uint32_t n = std::min<std::uint32_t>(frames, static_cast<std::uint32_t>(framesLeft_));
        // The number of frames of the current block already handed out.
        const int offset = kBlockFrames - framesLeft_;
        std::memcpy(out, block_ + 2 * offset, n * 2 * sizeof(float));
        out += 2 * n;
        frames -= n;
        framesLeft_ -= static_cast<int>(n);
    }
}

}  // namespace synth
