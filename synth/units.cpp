#include "synth/units.h"

#include <cmath>
#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

namespace synth {

namespace {

constexpr float kPhaseScale = 1.0f / 4294967296.0f;  // u32 phase -> cycle fraction
constexpr float kTwoPi = 6.28318530717958647692f;

inline float phaseToFloat(std::uint32_t p) { return static_cast<float>(p) * kPhaseScale; }

// (v / 128 * 2^31, rounded) * 2: a phase word from a 0..128 parameter. A value of
// 128 would overflow to 0; callers that need it clamp.
inline std::uint32_t parameterToPhase(float v) {
    return roundToU32(v / 128.0f * 2147483648.0f) * 2u;
}

// Constants of the band-limited waves for one block: phase step h, corner w, 1 - w,
// and the slopes L / w and L / (1 - w).
struct WaveShape {
    std::uint32_t inc, width;
    float L, h, w, ow, slopeRise, slopeFall;

    WaveShape(std::uint32_t increment, std::uint32_t cornerWidth, float level)
        : inc(increment), width(cornerWidth), L(level) {
        h = phaseToFloat(inc);
        w = phaseToFloat(width);
        ow = static_cast<float>(4294967296.0 - static_cast<double>(width)) * kPhaseScale;
        slopeRise = w > 0.0f ? L / w : 0.0f;
        slopeFall = L / ow;
    }
};

// Triangle with peak at w: average over [prev, x] of the ideal wave, computed from
// the exact integer phase differences so the result stays precise for small h.
inline float triangleSample(std::uint32_t p, const WaveShape& k) {
    const std::uint32_t prev = p - k.inc;
    const bool a = prev < k.width;
    const bool b = p < k.width;
    const bool wrapped = p < k.inc;
    const float L = k.L;
    if (!wrapped && a == b) {
        const float dx = static_cast<float>(static_cast<std::int64_t>(p) - static_cast<std::int64_t>(k.width)) * kPhaseScale;
        return b ? L + (2.0f * dx - k.h) * k.slopeRise : L - (2.0f * dx - k.h) * k.slopeFall;
    }
    // Integrals over the pieces: rise ending at the peak, fall starting at it, fall
    // ending at the cycle end (value -L), rise starting at 0.
    auto riseToPeak = [&](float d) { return d * (L - d * k.slopeRise); };
    auto fallFromPeak = [&](float d) { return d * (L - d * k.slopeFall); };
    auto fallToEnd = [&](float d) { return d * (-L + d * k.slopeFall); };
    auto riseFromStart = [&](float d) { return d * (-L + d * k.slopeRise); };
    float sum;
    if (!wrapped && a && !b) {  // peak inside
        sum = riseToPeak(phaseToFloat(k.width - prev)) + fallFromPeak(phaseToFloat(p - k.width));
    } else if (wrapped && !a && b) {  // cycle start inside
        sum = fallToEnd(phaseToFloat(0u - prev)) + riseFromStart(phaseToFloat(p));
    } else if (wrapped && !a && !b) {  // cycle start and the whole rise inside
        sum = fallToEnd(phaseToFloat(0u - prev)) + fallFromPeak(phaseToFloat(p - k.width));
    } else if (wrapped && a && b) {  // peak and the whole fall inside
        sum = riseToPeak(phaseToFloat(k.width - prev)) + riseFromStart(phaseToFloat(p));
    } else {
        return 0.0f;  // only with a step of a whole cycle or more
    }
    return sum / k.h;
}

inline float pulseSample(std::uint32_t p, const WaveShape& k) {
    const std::uint32_t prev = p - k.inc;
    const bool a = prev < k.width;
    const bool b = p < k.width;
    const bool wrapped = p < k.inc;
    const float L = k.L;
    if (!wrapped && a == b) return b ? L : -L;
    const float h = k.h;
    if (wrapped && !a && b) return L * (2.0f * phaseToFloat(p) - h) / h;             // rising edge at 0
    if (!wrapped && a && !b) return L * (h - 2.0f * phaseToFloat(p - k.width)) / h;  // falling edge at w
    if (wrapped && !a && !b) return L * (2.0f * k.w - h) / h;                        // whole pulse
    if (wrapped && a && b) return L - 2.0f * L * k.ow / h;                           // whole low part
    return 0.0f;
}

}  // namespace

float cycleSine(float x) {
    float s;
    if (x < 0.25f) {
        s = x;
    } else if (x < 0.75f) {
        s = 0.5f - x;
    } else {
        s = x - 1.0f;
    }
    return foldedSine(s * kTwoPi);
}

// ---------------------------------------------------------------------------------
// Oscillator

void Oscillator::reset(std::uint32_t seed) {
    phase = 0;
    noiseLow = 0.0f;
    noiseBand = 0.0f;
    noiseSeed = seed;
}

void Oscillator::setParameters(const float* p) {
    waveform = roundToInt(p[0]) & 7;
    mode = roundToInt(p[1]);
    detune = (p[2] - 64.0f) + (p[3] - 64.0f) / 128.0f;
    const std::uint32_t w = roundToU32(p[4] / 128.0f * 2147483648.0f);
    // A shape of 128 would wrap the width to 0 (a falling saw instead of the rising
    // one the parameter asks for): keep it at the last representable corner.
    width = w >= 0x80000000u ? 0xFFFFFFFEu : w * 2u;
    noiseFrequency = exponentialScale(detune + 64.0f);
    noiseDamping = 1.0f - std::sqrt(p[4] / 128.0f);
    level = p[5] / 128.0f;
}

void Oscillator::updateIncrement(float k) {
    increment = roundToU32(std::exp2((note + detune - 60.0f) / 12.0f) * k);
}

void Oscillator::run(float* buffer) {
    const bool multiply = (mode & 1) != 0;
    std::uint32_t p = phase;
    const std::uint32_t inc = increment;
    const float L = level;
    switch (waveform) {
    case 1: {
        const WaveShape shape(inc, width, L);
        for (int i = 0; i < kBlockFrames; ++i) {
            const float v = triangleSample(p, shape);
            buffer[i] = multiply ? buffer[i] * v : buffer[i] + v;
            p += inc;
        }
        break;
    }
    case 2: {
        const WaveShape shape(inc, width, L);
        for (int i = 0; i < kBlockFrames; ++i) {
            const float v = pulseSample(p, shape);
            buffer[i] = multiply ? buffer[i] * v : buffer[i] + v;
            p += inc;
        }
        break;
    }
    case 3:
        for (int i = 0; i < kBlockFrames; ++i) {
            const float v = L * cycleSine(phaseToFloat(p));
            buffer[i] = multiply ? buffer[i] * v : buffer[i] + v;
            p += inc;
        }
        break;
    case 4: {
        const float f = noiseFrequency;
        const float q = noiseDamping;
        float low = noiseLow;
        float band = noiseBand;
        std::uint32_t seed = noiseSeed;
        for (int i = 0; i < kBlockFrames; ++i) {
            seed = nextNoiseSeed(seed);
            const float n = seedToWhiteNoise(seed);
            low += f * band;
            const float high = n - q * band - low;
            band += f * high;
            const float v = (q * (high + low) + band) * L;
            buffer[i] = multiply ? buffer[i] * v : buffer[i] + v;
            p += inc;
        }
        noiseLow = low;
        noiseBand = band;
        noiseSeed = seed;
        break;
    }
    case 5:
        for (int i = 0; i < kBlockFrames; ++i) {
            float t = phaseToFloat(p) + 2.0f * buffer[i];
            t -= std::floor(t);
            if (!(t < 1.0f)) t = 0.0f;  // t just below an integer can round up to 1
            const float v = L * cycleSine(t);
            buffer[i] = multiply ? buffer[i] * v : v;
            p += inc;
        }
        break;
    default:
        return;  // silent waveforms leave the buffer and the phase alone
    }
    phase = p;
}

// ---------------------------------------------------------------------------------
// Filter

void Filter::reset() {
    low = 0.0f;
    band = 0.0f;
    stride = 1;
}

void Filter::setParameters(float typeParameter, float cutoff, float resonance) {
    type = roundToInt(typeParameter) & 7;
    frequency = exponentialScale(cutoff);
    damping = 1.0f - resonance / 128.0f;
}

void Filter::run(const float* in, float* out, int count) {
    const int s = stride;
    if (type == 0 || type >= 6) {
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
#define SVF_LOOP(OUTPUT)                                  \
    for (int i = 0; i < count; ++i) {                     \
        const float x = in[i * s];                        \
        lo += f * bd;                                     \
        float hi = x - q * bd - lo;                       \
        bd += f * hi;                                     \
        lo += f * bd;                                     \
        hi = x - q * bd - lo;                             \
        bd += f * hi;                                     \
        out[i * s] = (OUTPUT);                            \
    }
    switch (type) {
    case 1: SVF_LOOP(lo) break;
    case 2: SVF_LOOP(bd) break;
    case 3: SVF_LOOP(hi) break;
    case 4: SVF_LOOP(hi + lo) break;
    default: SVF_LOOP(hi + bd + lo) break;
    }
#undef SVF_LOOP
    low = lo;
    band = bd;
}

#if defined(__SSE2__)
namespace {

// Four filters in the four lanes of SSE registers. The state-variable recursion of one
// filter is a long dependency chain; side by side, four (and with two groups in one
// loop, eight) chains run in the time of one.
struct FilterLanes {
    __m128 f, q, lo, bd, wHigh, wBand, wLow, wInput;
    Filter* filters[4];
    const float* in[4];
    float* out[4];
    bool active[4];

    void load(Filter* const* fs, const float* const* ins, float* const* outs, int n, const float* zeros, float* scratch) {
        float fv[4], qv[4], lov[4], bdv[4], wh[4], wb[4], wl[4], wx[4];
        for (int k = 0; k < 4; ++k) {
            Filter* flt = k < n ? fs[k] : nullptr;
            const int type = flt ? flt->type : 0;
            active[k] = flt && type >= 1 && type <= 5;
            filters[k] = flt;
            in[k] = k < n ? ins[k] : zeros;
            out[k] = k < n ? outs[k] : scratch;
            fv[k] = active[k] ? flt->frequency : 0.0f;
            qv[k] = active[k] ? flt->damping : 0.0f;
            lov[k] = active[k] ? flt->low : 0.0f;
            bdv[k] = active[k] ? flt->band : 0.0f;
            // Output = ((wHigh high + wBand band) + wLow low) + wInput x: with weights 0
            // and 1 this adds exactly the terms Filter::run adds, in its order.
            wh[k] = (type == 3 || type == 4 || type == 5) ? 1.0f : 0.0f;
            wb[k] = (type == 2 || type == 5) ? 1.0f : 0.0f;
            wl[k] = (type == 1 || type == 4 || type == 5) ? 1.0f : 0.0f;
            wx[k] = active[k] ? 0.0f : 1.0f;
        }
        f = _mm_loadu_ps(fv), q = _mm_loadu_ps(qv), lo = _mm_loadu_ps(lov), bd = _mm_loadu_ps(bdv);
        wHigh = _mm_loadu_ps(wh), wBand = _mm_loadu_ps(wb), wLow = _mm_loadu_ps(wl), wInput = _mm_loadu_ps(wx);
    }

    // Four samples of each lane: transpose in, step, transpose out.
    inline void run4(int i) {
        __m128 x0 = _mm_loadu_ps(in[0] + i), x1 = _mm_loadu_ps(in[1] + i);
        __m128 x2 = _mm_loadu_ps(in[2] + i), x3 = _mm_loadu_ps(in[3] + i);
        _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
        __m128 xs[4] = {x0, x1, x2, x3};
        __m128 ys[4];
        for (int s = 0; s < 4; ++s) {
            const __m128 x = xs[s];
            lo = _mm_add_ps(lo, _mm_mul_ps(f, bd));
            __m128 hi = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(q, bd)), lo);
            bd = _mm_add_ps(bd, _mm_mul_ps(f, hi));
            lo = _mm_add_ps(lo, _mm_mul_ps(f, bd));
            hi = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(q, bd)), lo);
            bd = _mm_add_ps(bd, _mm_mul_ps(f, hi));
            const __m128 y = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(wHigh, hi), _mm_mul_ps(wBand, bd)),
                                                   _mm_mul_ps(wLow, lo)),
                                        _mm_mul_ps(wInput, x));
            ys[s] = y;
        }
        _MM_TRANSPOSE4_PS(ys[0], ys[1], ys[2], ys[3]);
        for (int k = 0; k < 4; ++k) _mm_storeu_ps(out[k] + i, ys[k]);
    }

    void store() {
        float lov[4], bdv[4];
        _mm_storeu_ps(lov, lo);
        _mm_storeu_ps(bdv, bd);
        for (int k = 0; k < 4; ++k) {
            if (active[k]) {
                filters[k]->low = lov[k];
                filters[k]->band = bdv[k];
            }
        }
    }
};

}  // namespace

void runFilters(Filter* const* filters, const float* const* in, float* const* out, int count) {
    alignas(16) static thread_local float zeros[kBlockFrames] = {};
    alignas(16) static thread_local float scratch[kBlockFrames];
    for (int start = 0; start < count; start += 8) {
        FilterLanes a, b;
        const int n = count - start;
        a.load(filters + start, in + start, out + start, n < 4 ? n : 4, zeros, scratch);
        const int nb = n - 4;
        if (nb > 0) b.load(filters + start + 4, in + start + 4, out + start + 4, nb < 4 ? nb : 4, zeros, scratch);
        else b.load(filters, in, out, 0, zeros, scratch);
        if (nb > 0) {
            for (int i = 0; i < kBlockFrames; i += 4) {
                a.run4(i);
                b.run4(i);
            }
            b.store();
        } else {
            for (int i = 0; i < kBlockFrames; i += 4) a.run4(i);
        }
        a.store();
    }
}
#else
void runFilters(Filter* const* filters, const float* const* in, float* const* out, int count) {
    for (int k = 0; k < count; ++k) filters[k]->run(in[k], out[k], kBlockFrames);
}
#endif

// ---------------------------------------------------------------------------------
// Envelope

void Envelope::reset() {
    stage = kEnvelopeIdle;
}

void Envelope::setParameters(const float* p) {
    attackStep = std::exp2(7.0f - 0.09375f * p[0]);
    decayFactor = 1.0f - std::exp2(-11.0f * p[1] / 128.0f);
    sustainLevel = p[2];
    sustainFactor = std::exp2((p[3] - 64.0f) * 0.0019375f);
    releaseFactor = 1.0f - std::exp2(-11.0f * p[4] / 128.0f);
    gain = p[5] / 128.0f;
}

void Envelope::step(bool gate) {
    constexpr float kFloor = 1.0f / 8192.0f;  // 2^-13
    if (gate) {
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
    increment = roundToU32(exponentialScale(p[3]) * 1073741824.0f);
    startPhase = parameterToPhase(p[4]);
    polarity = roundToInt(p[5]);
    const float amount = p[6];
    if (polarity == 1) {
        scale = -amount;
        offset = 0.0f;
    } else if (polarity == 2) {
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
        previousPhase = 0xFFFFFFFFu;
    }
}

void Lfo::step() {
    float wave;
    switch (waveform) {
    case 1: {
        std::uint32_t u = phase << 1;
        if (phase & 0x80000000u) u = ~u;
        wave = phaseToFloat(u);
        break;
    }
    case 2:
        wave = (phase & 0x80000000u) ? phaseToFloat(0xFFFFFFFFu) : 0.0f;
        break;
    case 3:
        wave = 0.5f + 0.5f * std::sin(kTwoPi * phaseToFloat(phase));
        break;
    case 4:
        if (phase < previousPhase) seed = nextNoiseSeed(seed);
        previousPhase = phase;
        wave = seedToUnit(seed);
        break;
    default:
        // Saw; also what waveforms beyond the table play.
        wave = phaseToFloat(phase);
        break;
    }
    output = wave * scale + offset;
    const std::uint32_t before = phase;
    phase += increment;
    if (phase < before && oneShot) phase = 0xFFFFFFFFu;
}

}  // namespace synth
