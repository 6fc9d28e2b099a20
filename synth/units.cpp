/*
 * Implements the voice units declared in units.h. Oscillators render a whole block through lane
 * kernels (SSE2, or AVX2 when enabled), or through scalar loops on builds without SSE2. Noise
 * oscillators and filters can also be batched across many units, in chunks of up to 32 lane jobs:
 * their state is copied into jobs, the kernels run, and the state is copied back. Envelopes and
 * LFOs step once per block. The choice of vector width is process-wide state, made on first use
 * from the processor's features and changed only through useWideVectors.
 */
#include "synth/units.h"

#include <cmath>

#include "synth/filterLanes.h"
#include "synth/oscillatorLanes.h"
#include "synth/vectorLanes.h"
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace synth {

// The batch loops below hand kBlockFrames samples to each kernel call, so the kernels' block sizes
// must match it.
static_assert(kLaneBlockFrames == kBlockFrames && kOscillatorBlockFrames == kBlockFrames,
              "the lane kernels work on whole blocks");

namespace {

// (v / 128 * 2^31, rounded) * 2: a phase word from a 0..128 parameter. A value of
// 128 would overflow to 0; callers that need it clamp.
inline std::uint32_t parameterToPhase(float v) { return roundToU32(v / 128.0f * 2147483648.0f) * 2u; }

}  // namespace

float cycleSine(float x) { return sineOfCycle(x); }

// ---------------------------------------------------------------------------------
// Oscillator

void Oscillator::reset(std::uint32_t seed) {
    phase = 0;
    noiseLow = 0.0f;
    noiseBand = 0.0f;
    noiseSeed = seed;
}

void Oscillator::setParameters(const float* p) {
    // The mask keeps 0..7 for any rounded value, negatives included; 6 and 7 fall to run's default
    // case and stay silent.
    waveform = roundToInt(p[0]) & 7;
    mode = roundToInt(p[1]);
    // Coarse and fine are centred on 64, and fine is a fraction of a semitone. For example, coarse
    // 76 and fine 96 give 12 + 32/128 = 12.25 semitones.
    detune = (p[2] - 64.0f) + (p[3] - 64.0f) / 128.0f;
    // Shape 64 gives w = 2^30, so width = 2^31, half the cycle.
    const std::uint32_t w = roundToU32(p[4] / 128.0f * 2147483648.0f);
    // A shape of 128 would wrap the width to 0 (a falling saw instead of the rising
    // one the parameter asks for): keep it at the last representable corner.
    width = w >= 0x80000000u ? 0xFFFFFFFEu : w * 2u;
    // The comparison is also false while the cached detune is still NaN, so the first call always
    // computes noiseFrequency.
    if (!(detune == noiseFrequencyDetune)) {
        noiseFrequency = exponentialScale(detune + 64.0f);
        noiseFrequencyDetune = detune;
    }
    // Shape 0 gives damping 1. Shape 32 gives 1 - 0.5 = 0.5, and shape 128 gives 0, the sharpest
    // resonance.
    noiseDamping = 1.0f - std::sqrt(p[4] / 128.0f);
    level = p[5] / 128.0f;
}

// Reads detune, so it must follow setParameters. Note 60 with no detune gives exactly k; note 72
// gives 2k.
void Oscillator::updateIncrement(float k) { increment = roundToU32(exp2Float((note + detune - 60.0f) / 12.0f) * k); }

namespace {

template <bool Multiply>
inline void combine(float& sample, float v) {
    // Multiply is a template constant, so each instantiation keeps only one of the two operations.
    sample = Multiply ? sample * v : sample + v;
}

#if !defined(__SSE2__)
// Without vectors: the same formulas one sample at a time.
template <bool Multiply>
void runScalar(const OscillatorBlock& o, float* buffer) {
    // Each sample's phase is the block start plus i steps, wrapping modulo 2^32; the stored phase
    // is advanced afterwards by run.
    const std::uint32_t p = o.phase, inc = o.increment;
    const WaveShape shape(inc, o.width, o.level);
    for (int i = 0; i < kBlockFrames; ++i) {
        const std::uint32_t q = p + static_cast<std::uint32_t>(i) * inc;
        switch (o.waveform) {
            case kWaveformTriangle:
                combine<Multiply>(buffer[i], triangleSample(q, shape));
                break;
            case kWaveformPulse:
                combine<Multiply>(buffer[i], pulseSample(q, shape));
                break;
            case kWaveformSine:
                combine<Multiply>(buffer[i], o.level * sineOfCycle(phaseToFloat(q)));
                break;
            // Phase modulation: the earlier oscillators' sample moves the phase by twice its value
            // in cycles. For example, phase 0.25 and buffer 0.5 give t = 1.25, folded to 0.25. In
            // add mode the result replaces the buffer instead of adding to it.
            default: {
                float t = phaseToFloat(q) + 2.0f * buffer[i];
                t -= std::floor(t);
                if (!(t < 1.0f)) t = 0.0f;  // t just below an integer can round up to 1
                const float v = o.level * sineOfCycle(t);
                buffer[i] = Multiply ? buffer[i] * v : v;
                break;
            }
        }
    }
}
#endif

template <bool Multiply>
void runNoise(float* buffer, Oscillator& o) {
    const float f = o.noiseFrequency;
    const float q = o.noiseDamping;
    const float L = o.level;
    float low = o.noiseLow;
    float band = o.noiseBand;
    std::uint32_t seed = o.noiseSeed;
    for (int i = 0; i < kBlockFrames; ++i) {
        seed = nextNoiseSeed(seed);
        const float n = seedToWhiteNoise(seed);
        low += f * band;
        const float high = n - q * band - low;
        band += f * high;
        combine<Multiply>(buffer[i], (q * (high + low) + band) * L);
    }
    o.noiseLow = low;
    o.noiseBand = band;
    o.noiseSeed = seed;
}

// Without ORVALUNE_SYNTH_AVX both queries return false, so only the SSE2 kernels can run.
bool processorHasAvx() {
#if defined(ORVALUNE_SYNTH_AVX)
    __builtin_cpu_init();  // also right when asked before static constructors ran
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

bool processorHasAvx2() {
#if defined(ORVALUNE_SYNTH_AVX)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Which vector paths run: the filters need AVX, the oscillators AVX2.
struct WidePaths {
    // The defaults turn on each wide path the processor supports.
    bool filters = processorHasAvx();
    bool oscillators = processorHasAvx2();
};
WidePaths& widePaths() {
    // A function-local static, built on the first call.
    static WidePaths paths;
    return paths;
}

}  // namespace

bool useWideVectors(bool enabled) {
    WidePaths& paths = widePaths();
    // Enabling cannot switch on a path the processor lacks; disabling turns both off.
    paths.filters = enabled && processorHasAvx();
    paths.oscillators = enabled && processorHasAvx2();
    return paths.filters || paths.oscillators;
}

#if defined(__SSE2__)
void runOscillatorSse(const OscillatorBlock& o, float* buffer) { OscillatorLanes<Sse2Lanes>::run(o, buffer); }
#endif

// Silent waveforms return before the phase advance, so their phase stays frozen. Noise still
// advances the phase although it does not read it.
void Oscillator::run(float* buffer) {
    const bool multiply = (mode & kOscillatorMultiplies) != 0;
    switch (waveform) {
        case kWaveformTriangle:
        case kWaveformPulse:
        case kWaveformSine:
        case kWaveformPhaseModulation: {
            // The kernels get a copy of the state, so the phase is advanced here after they
            // return.
            const OscillatorBlock block{waveform, multiply, phase, increment, width, level};
#if defined(__SSE2__)
#if defined(ORVALUNE_SYNTH_AVX)
            if (widePaths().oscillators)
                runOscillatorAvx2(block, buffer);
            else
                runOscillatorSse(block, buffer);
#else
            runOscillatorSse(block, buffer);
#endif
#else
            if (multiply)
                runScalar<true>(block, buffer);
            else
                runScalar<false>(block, buffer);
#endif
            break;
        }
        case kWaveformNoise:
            if (multiply)
                runNoise<true>(buffer, *this);
            else
                runNoise<false>(buffer, *this);
            break;
        default:
            return;  // silent waveforms leave the buffer and the phase alone
    }
    // 128 steps per block, wrapping modulo 2^32.
    phase += static_cast<std::uint32_t>(kBlockFrames) * increment;
}

void Oscillator::combineRendered(float* buffer, const float* rendered) const {
    // The same mode bit as run, so a batched noise block ends up exactly as run would have left
    // it.
    if (mode & kOscillatorMultiplies) {
        for (int i = 0; i < kBlockFrames; ++i) buffer[i] *= rendered[i];
    } else {
        for (int i = 0; i < kBlockFrames; ++i) buffer[i] += rendered[i];
    }
}

// ---------------------------------------------------------------------------------
// Filter

void Filter::reset() {
    low = 0.0f;
    band = 0.0f;
    // Reset also puts stride back to mono, so a stereo user must set stride after calling reset.
    stride = 1;
}

void Filter::setParameters(float typeParameter, float cutoff, float resonance) {
    type = roundToInt(typeParameter) & 7;
    frequency = exponentialScale(cutoff);
    // Resonance 0 gives damping 1; resonance 128 gives 0.
    damping = 1.0f - resonance / 128.0f;
}

void Filter::run(const float* in, float* out, int count) {
    const int s = stride;
    // Pass-through types copy with the stride only when the buffers differ, and leave low and band
    // unchanged.
    if (type < kFilterLowPass || type > kFilterPeak) {
        if (in != out) {
            for (int i = 0; i < count; ++i) out[i * s] = in[i * s];
        }
        return;
    }
    const float f = frequency;
    const float q = damping;
    float lo = low;
    float bd = band;
    // Two state-variable steps per sample with the same input (2x oversampling).
#define SVF_LOOP(OUTPUT)              \
    for (int i = 0; i < count; ++i) { \
        const float x = in[i * s];    \
        lo += f * bd;                 \
        float hi = x - q * bd - lo;   \
        bd += f * hi;                 \
        lo += f * bd;                 \
        hi = x - q * bd - lo;         \
        bd += f * hi;                 \
        out[i * s] = (OUTPUT);        \
    }
    // Only types 1..5 reach here, so the default case is kFilterPeak.
    switch (type) {
        case kFilterLowPass:
            SVF_LOOP(lo) break;
        case kFilterBandPass:
            SVF_LOOP(bd) break;
        case kFilterHighPass:
            SVF_LOOP(hi) break;
        case kFilterNotch:
            SVF_LOOP(hi + lo) break;
        default:
            SVF_LOOP(hi + bd + lo) break;
    }
#undef SVF_LOOP
    // The state is stored so the next call continues the same signal.
    low = lo;
    band = bd;
}

#if defined(__SSE2__)
void runFilterLanesSse(FilterLaneJob* jobs, int count) { runFilterLanes<Sse2Lanes>(jobs, count); }
void runNoiseLanesSse(FilterLaneJob* jobs, int count) { runFilterLanes<Sse2Lanes, true>(jobs, count); }
#endif

void renderNoise(Oscillator* const* oscillators, float* const* out, int count) {
#if defined(__SSE2__)
    constexpr int kChunk = 32;
    FilterLaneJob jobs[kChunk];
    const bool wide = widePaths().filters;
    for (int start = 0; start < count; start += kChunk) {
        // With count 70 the chunks hold 32, 32 and 6 generators.
        const int n = count - start < kChunk ? count - start : kChunk;
        // White noise first, all generators stepping together (each is a chain of
        // multiplies on its own).
        std::uint32_t seeds[kChunk];
        // Generators are independent, so stepping them interleaved gives each one the same
        // sequence as runNoise would.
        for (int k = 0; k < n; ++k) seeds[k] = oscillators[start + k]->noiseSeed;
        for (int i = 0; i < kBlockFrames; ++i) {
            for (int k = 0; k < n; ++k) {
                seeds[k] = nextNoiseSeed(seeds[k]);
                out[start + k][i] = seedToWhiteNoise(seeds[k]);
            }
        }
        for (int k = 0; k < n; ++k) {
            Oscillator& o = *oscillators[start + k];
            float* white = out[start + k];
            o.noiseSeed = seeds[k];
            // The white block is both input and output, so the lanes overwrite it with filtered
            // noise. Level sits where runFilters puts the high-pass weight, and the band and low
            // weights are 0.
            jobs[k] = FilterLaneJob{
                o.noiseFrequency, o.noiseDamping, o.noiseLow, o.noiseBand, o.level, 0.0f, 0.0f, white, white};
        }
#if defined(ORVALUNE_SYNTH_AVX)
        if (wide)
            runNoiseLanesAvx(jobs, n);
        else
            runNoiseLanesSse(jobs, n);
#else
        (void)wide;
        runNoiseLanesSse(jobs, n);
#endif
        for (int k = 0; k < n; ++k) {
            Oscillator& o = *oscillators[start + k];
            o.noiseLow = jobs[k].low;
            o.noiseBand = jobs[k].band;
            // Advances the phase as run does for noise.
            o.phase += static_cast<std::uint32_t>(kBlockFrames) * o.increment;
        }
    }
#else
    for (int k = 0; k < count; ++k) {
        // The copy with mode 0 makes run add into a zeroed block, which leaves pure noise in it;
        // the real mode stays on the oscillator for combineRendered. The updated state is then
        // written back.
        Oscillator o = *oscillators[k];
        o.mode = 0;
        for (int i = 0; i < kBlockFrames; ++i) out[k][i] = 0.0f;
        o.run(out[k]);
        oscillators[k]->noiseSeed = o.noiseSeed;
        oscillators[k]->noiseLow = o.noiseLow;
        oscillators[k]->noiseBand = o.noiseBand;
        oscillators[k]->phase = o.phase;
    }
#endif
}

void runFilters(Filter* const* filters, const float* const* in, float* const* out, int count) {
#if defined(__SSE2__)
    constexpr int kChunk = 32;
    FilterLaneJob jobs[kChunk];
    Filter* owners[kChunk];
    const bool wide = widePaths().filters;
    // start advances inside the inner loop. Pass-through filters take no job slot, so a chunk may
    // hold fewer than 32 jobs, or none.
    for (int start = 0; start < count;) {
        int n = 0;
        for (; start < count && n < kChunk; ++start) {
            Filter* flt = filters[start];
            if (flt->type < kFilterLowPass || flt->type > kFilterPeak) {
                // Pass-through types copy (or leave in place) like Filter::run.
                if (in[start] != out[start])
                    for (int i = 0; i < kBlockFrames; ++i) out[start][i] = in[start][i];
                continue;
            }
            const int type = flt->type;
            // The weights select the same outputs as SVF_LOOP: notch is high + low, and peak is
            // all three.
            const float wh = (type == kFilterHighPass || type == kFilterNotch || type == kFilterPeak) ? 1.0f : 0.0f;
            const float wb = (type == kFilterBandPass || type == kFilterPeak) ? 1.0f : 0.0f;
            const float wl = (type == kFilterLowPass || type == kFilterNotch || type == kFilterPeak) ? 1.0f : 0.0f;
            jobs[n] =
                FilterLaneJob{flt->frequency, flt->damping, flt->low, flt->band, wh, wb, wl, in[start], out[start]};
            owners[n++] = flt;
        }
#if defined(ORVALUNE_SYNTH_AVX)
        if (wide)
            runFilterLanesAvx(jobs, n);
        else
            runFilterLanesSse(jobs, n);
#else
        (void)wide;
        runFilterLanesSse(jobs, n);
#endif
        // Returns the lane state to each owning filter, in job order.
        for (int k = 0; k < n; ++k) owners[k]->low = jobs[k].low, owners[k]->band = jobs[k].band;
    }
#else
    for (int k = 0; k < count; ++k) filters[k]->run(in[k], out[k], kBlockFrames);
#endif
}

// ---------------------------------------------------------------------------------
// Envelope

void Envelope::reset() { stage = kEnvelopeIdle; }

void Envelope::setParameters(const float* p) {
    // Attack 0 gives a step of 128, so the level reaches full in one block. Attack 128 gives 2^-5,
    // which takes 4096 blocks.
    attackStep = exp2Float(7.0f - 0.09375f * p[0]);
    // Decay 0 gives factor 0, dropping to sustain in one block; decay 128 gives 1 - 2^-11 per
    // block.
    decayFactor = 1.0f - exp2Float(-11.0f * p[1] / 128.0f);
    sustainLevel = p[2];
    // A slope of 64 gives factor 1, a flat sustain. Values above 64 rise toward the 128 cap, and
    // values below 64 fall.
    sustainFactor = exp2Float((p[3] - 64.0f) * 0.0019375f);
    releaseFactor = 1.0f - exp2Float(-11.0f * p[4] / 128.0f);
    gain = p[5] / 128.0f;
}

void Envelope::step(bool gate) {
    constexpr float kFloor = 1.0f / 8192.0f;  // 2^-13
    if (gate) {
        // A held gate restarts attack from idle or release at the current level, without first
        // resetting it to zero.
        if (stage == kEnvelopeIdle || stage == kEnvelopeRelease) stage = kEnvelopeAttack;
        switch (stage) {
            case kEnvelopeAttack:
                level += attackStep;
                if (level >= 128.0f) {
                    level = 128.0f;
                    stage = kEnvelopeDecay;
                }
                break;
            case kEnvelopeDecay:
                level *= decayFactor;
                if (sustainLevel >= level) {
                    level = sustainLevel;
                    stage = kEnvelopeSustain;
                }
                break;
            case kEnvelopeSustain:
                level *= sustainFactor;
                // A falling sustain can reach idle while the gate is held; the next gated step
                // then re-enters attack.
                if (level <= kFloor) {
                    level = 0.0f;
                    stage = kEnvelopeIdle;
                } else if (level >= 128.0f) {
                    level = 128.0f;
                }
                break;
            default:
                break;
        }
    } else {
        // With the gate off, an idle envelope is forced to 0; any other stage multiplies down
        // through release.
        if (stage == kEnvelopeIdle) {
            level = 0.0f;
        } else {
            stage = kEnvelopeRelease;
            level *= releaseFactor;
            if (level <= kFloor) {
                level = 0.0f;
                stage = kEnvelopeIdle;
            }
        }
    }
    // Level stays within 0..128, so output ranges from 0 to 128 times level/128.
    output = level * gain;
}

// ---------------------------------------------------------------------------------
// LFO

void Lfo::reset(std::uint32_t newSeed) {
    phase = 0;
    previousPhase = 0;
    seed = newSeed;
}

void Lfo::setParameters(const float* p) {
    waveform = roundToInt(p[0]);
    keySync = roundToInt(p[1]);
    oneShot = roundToInt(p[2]);
    // Rate 128 gives an increment of 2^30, a four-block period. Rate 0 gives 2^20, or 4096 blocks.
    increment = roundToU32(exponentialScale(p[3]) * 1073741824.0f);
    startPhase = parameterToPhase(p[4]);
    polarity = roundToInt(p[5]);
    const float amount = p[6];
    // Polarity values other than 1 and 2 behave as positive.
    if (polarity == kLfoNegative) {
        scale = -amount;
        offset = 0.0f;
    } else if (polarity == kLfoBipolar) {
        scale = amount;
        offset = -amount / 2.0f;
    } else {
        scale = amount;
        offset = 0.0f;
    }
}

void Lfo::noteOn() {
    if (keySync) {
        phase = startPhase;
        // A maximal previous phase makes the next sample-and-hold step see a wrap and draw a fresh
        // value.
        previousPhase = 0xFFFFFFFFu;
    }
}

void Lfo::step() {
    float wave;
    switch (waveform) {
        case kLfoTriangle: {
            // Doubling the phase, and inverting it in the second half, gives a rise to near 1 and
            // a fall back to 0.
            std::uint32_t u = phase << 1;
            if (phase & 0x80000000u) u = ~u;
            wave = phaseToFloat(u);
            break;
        }
        case kLfoSquare:
            wave = (phase & 0x80000000u) ? phaseToFloat(0xFFFFFFFFu) : 0.0f;
            break;
        case kLfoSine:
            wave = 0.5f + 0.5f * sinFloat(kTwoPi * phaseToFloat(phase));
            break;
        case kLfoSampleAndHold:
            // A new random value is drawn only when the phase wraps, once per cycle.
            if (phase < previousPhase) seed = nextNoiseSeed(seed);
            previousPhase = phase;
            wave = seedToUnit(seed);
            break;
        default:
            // kLfoSaw; also what waveforms beyond the table play.
            wave = phaseToFloat(phase);
            break;
    }
    output = wave * scale + offset;
    const std::uint32_t before = phase;
    phase += increment;
    // In one-shot mode each wrap pins the phase at its maximum, and every later step wraps again,
    // so the wave holds its final value.
    if (phase < before && oneShot) phase = 0xFFFFFFFFu;
}

}  // namespace synth
