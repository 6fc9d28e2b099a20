#pragma once
// Voice units of the synthesizer: oscillator, state-variable filter, envelope and LFO,
// plus the small numeric helpers every unit shares. Parameters arrive as floats
// 0..128 (patch bytes after modulation); integer parameters are rounded to nearest.
// Everything runs in single precision on blocks of kBlockFrames frames.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <cmath>
#include <limits>

#include "synth/floatFunctions.h"
#include "synth/unitModes.h"

namespace synth {

constexpr int kBlockFrames = 128;
constexpr int kSampleRate = 44100;

// Float to int32, round to nearest with ties to even (the engine never truncates).
inline std::int32_t roundToInt(float x) {
#if defined(__SSE2__)
    return _mm_cvtss_si32(_mm_set_ss(x));
#else
    return static_cast<std::int32_t>(std::nearbyint(x));
#endif
}

// Float to u32 modulo 2^32, rounding to nearest (phase words, increments).
inline std::uint32_t roundToU32(float x) {
    if (!(x > -9.2e18f && x < 9.2e18f)) return 0;  // out of any sane range, or NaN
#if defined(__SSE2__) && defined(__x86_64__)
    return static_cast<std::uint32_t>(_mm_cvtss_si64(_mm_set_ss(x)));
#else
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(std::nearbyint(x)));
#endif
}

// The units' noise generator: seed := seed * 0x0BB38435 + 0x3619636B.
inline std::uint32_t nextNoiseSeed(std::uint32_t seed) { return seed * 0x0BB38435u + 0x3619636Bu; }
// A seed as a float in [0, 1): its top 23 bits.
inline float seedToUnit(std::uint32_t seed) { return static_cast<float>(seed >> 9) * (1.0f / 8388608.0f); }
inline float seedToWhiteNoise(std::uint32_t seed) { return 2.0f * seedToUnit(seed) - 1.0f; }

// Hands out the seeds the units take when they are reset. The engine owns one and
// restarts it at every initialisation, so a song renders the same on every run.
class SeedSource {
public:
    void restart(std::uint32_t seed = 0x2F6B1C35u) { state_ = seed; }
    std::uint32_t next() {
        state_ = nextNoiseSeed(state_);
        return state_;
    }

private:
    std::uint32_t state_ = 0x2F6B1C35u;
};

// 2^(10 * (v / 128 - 1)): the exponential scale of cutoffs and rates (2^-10 .. 1).
inline float exponentialScale(float v) { return exp2Float(10.0f * (v / 128.0f - 1.0f)); }

// Oscillator with six parameters: waveform, mode, coarse, fine, shape, level.
struct Oscillator {
    std::int32_t waveform = 0;
    std::int32_t mode = 0;
    std::uint32_t phase = 0;
    std::uint32_t increment = 0;
    std::uint32_t width = 0;
    float noiseFrequency = 0.0f;
    // The detune noiseFrequency was computed for (NaN: none yet). A modulated level or
    // pitch reapplies the parameters every block while the detune mostly stays.
    float noiseFrequencyDetune = std::numeric_limits<float>::quiet_NaN();
    float noiseDamping = 0.0f;
    std::uint32_t noiseSeed = 0;
    float noiseLow = 0.0f;
    float noiseBand = 0.0f;
    float level = 0.0f;
    float note = 0.0f;
    float detune = 0.0f;

    void reset(std::uint32_t seed);
    void setParameters(const float* p);
    // Phase step from note, detune and the engine's constant K (2^31 * 261.63 Hz / fs).
    void updateIncrement(float k);
    // Adds (or multiplies, mode bit 0) kBlockFrames samples into `buffer`.
    void run(float* buffer);
    // The second half of run for a block rendered by renderNoise: adds or multiplies.
    void combineRendered(float* buffer, const float* rendered) const;
};

// The noise of many oscillators (kWaveformNoise) at once, their noise filters side by side
// in vector lanes: writes each one's block of kBlockFrames samples to `out[k]` and moves
// its state and phase on, exactly as run would. combineRendered then finishes run.
void renderNoise(Oscillator* const* oscillators, float* const* out, int count);

// State-variable filter, oversampled twice; its type is a FilterType (6 and 7 pass the
// input through like kFilterPassThrough).
struct Filter {
    std::int32_t type = 0;
    float frequency = 0.0f;
    float damping = 1.0f;
    float low = 0.0f;
    float band = 0.0f;
    int stride = 1;  // in floats: 1 mono, 2 for one side of interleaved stereo

    void reset();
    void setParameters(float typeParameter, float cutoff, float resonance);
    // `count` samples from `in` to `out` (may be the same), each `stride` floats apart.
    void run(const float* in, float* out, int count);
};

// Runs `count` filters (any number) on their own mono blocks of kBlockFrames samples,
// several at once in vector lanes. Each filter computes exactly what Filter::run does;
// `in[k]` and `out[k]` may be the same block.
void runFilters(Filter* const* filters, const float* const* in, float* const* out, int count);

// The batched units use the widest vectors the processor has (AVX) unless told to keep
// to SSE2. Both give the same results to the bit; tests and benchmarks compare them.
// Returns whether the wide path is now in use. Not for use while a block renders.
bool useWideVectors(bool enabled);

enum EnvelopeStage : std::uint8_t {
    kEnvelopeIdle = 0,
    kEnvelopeAttack = 1,
    kEnvelopeDecay = 2,
    kEnvelopeSustain = 3,
    kEnvelopeRelease = 4,
};

// ADSR with sustain slope, stepped once per block. Parameters: attack, decay,
// sustain, sustain slope, release, level.
struct Envelope {
    float output = 0.0f;
    std::uint8_t stage = kEnvelopeIdle;
    float level = 0.0f;
    float attackStep = 0.0f;
    float decayFactor = 0.0f;
    float sustainLevel = 0.0f;
    float sustainFactor = 1.0f;
    float releaseFactor = 0.0f;
    float gain = 0.0f;

    void reset();
    void setParameters(const float* p);
    void noteOn() { stage = kEnvelopeAttack; }
    void step(bool gate);
};

// Low-frequency oscillator stepped once per block. Parameters: waveform, key sync,
// one-shot, rate, start phase, polarity, amount.
struct Lfo {
    float output = 0.0f;
    std::int32_t waveform = 0;
    std::int32_t keySync = 0;
    std::int32_t oneShot = 0;
    std::int32_t polarity = 0;
    std::uint32_t increment = 0;
    std::uint32_t startPhase = 0;
    float scale = 0.0f;
    float offset = 0.0f;
    std::uint32_t phase = 0;
    std::uint32_t previousPhase = 0;
    std::uint32_t seed = 0;

    void reset(std::uint32_t newSeed);
    void setParameters(const float* p);
    void noteOn();
    void step();
};

// The polynomial sine of the oscillators for an angle already folded to -pi/2..pi/2.
inline float foldedSine(float s) {
    const float s2 = s * s;
    return s + s * s2 * (-0.16666f + s2 * (0.0083143f + s2 * -0.00018542f));
}
// Sine of 2*pi*x for x in [0, 1), folded to the polynomial's range.
float cycleSine(float x);

}  // namespace synth
