#include "synth/units.h"

#include "synth/filterLanes.h"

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

namespace {

// One block of a waveform, added into the buffer or multiplied into it. Every path
// computes each sample exactly as the scalar formulas above do: the vector paths only
// run four samples side by side.
template <bool Multiply>
inline void combine(float& sample, float v) {
    sample = Multiply ? sample * v : sample + v;
}

#if defined(__SSE2__)
// Four u32 phases as floats, each rounded to nearest once like a scalar conversion:
// the high and low halves convert exactly, their sum rounds.
inline __m128 u32ToFloat(__m128i p) {
    const __m128 hi = _mm_cvtepi32_ps(_mm_srli_epi32(p, 16));
    const __m128 lo = _mm_cvtepi32_ps(_mm_and_si128(p, _mm_set1_epi32(0xFFFF)));
    return _mm_add_ps(_mm_mul_ps(hi, _mm_set1_ps(65536.0f)), lo);
}
// Unsigned a < b, lane by lane.
inline __m128i lessU32(__m128i a, __m128i b) {
    const __m128i bias = _mm_set1_epi32(static_cast<int>(0x80000000u));
    return _mm_cmplt_epi32(_mm_xor_si128(a, bias), _mm_xor_si128(b, bias));
}
inline __m128 select(__m128 mask, __m128 a, __m128 b) {
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}
// cycleSine for four cycle fractions in [0, 1].
inline __m128 cycleSine4(__m128 x) {
    const __m128 belowQuarter = _mm_cmplt_ps(x, _mm_set1_ps(0.25f));
    const __m128 belowThreeQuarters = _mm_cmplt_ps(x, _mm_set1_ps(0.75f));
    const __m128 folded = select(belowThreeQuarters, _mm_sub_ps(_mm_set1_ps(0.5f), x), _mm_sub_ps(x, _mm_set1_ps(1.0f)));
    const __m128 s = _mm_mul_ps(select(belowQuarter, x, folded), _mm_set1_ps(kTwoPi));
    const __m128 s2 = _mm_mul_ps(s, s);
    __m128 t = _mm_add_ps(_mm_set1_ps(0.0083143f), _mm_mul_ps(s2, _mm_set1_ps(-0.00018542f)));
    t = _mm_add_ps(_mm_set1_ps(-0.16666f), _mm_mul_ps(s2, t));
    return _mm_add_ps(s, _mm_mul_ps(_mm_mul_ps(s, s2), t));
}
// x - floor(x), with the result 1 (rounding of x just below an integer) and every
// non-finite input taken as 0.
inline __m128 fractionOf(__m128 x) {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), x);
    const __m128 small = _mm_cmplt_ps(magnitude, _mm_set1_ps(8388608.0f));  // else already whole
    __m128 whole = _mm_cvtepi32_ps(_mm_cvttps_epi32(_mm_and_ps(small, x)));
    whole = _mm_sub_ps(whole, _mm_and_ps(_mm_cmpgt_ps(whole, x), _mm_set1_ps(1.0f)));
    const __m128 t = _mm_sub_ps(x, select(small, whole, x));
    return _mm_and_ps(t, _mm_cmplt_ps(t, _mm_set1_ps(1.0f)));
}
inline __m128i laneOffsets(std::uint32_t inc) {
    return _mm_setr_epi32(0, static_cast<int>(inc), static_cast<int>(2u * inc), static_cast<int>(3u * inc));
}
template <bool Multiply>
inline void combine4(float* buffer, __m128 v) {
    const __m128 b = _mm_loadu_ps(buffer);
    _mm_storeu_ps(buffer, Multiply ? _mm_mul_ps(b, v) : _mm_add_ps(b, v));
}
#endif

template <bool Multiply>
void runTriangle(float* buffer, std::uint32_t p, const WaveShape& k) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i width = _mm_set1_epi32(static_cast<int>(k.width));
    const __m128i inc = _mm_set1_epi32(static_cast<int>(k.inc));
    const __m128 L = _mm_set1_ps(k.L), h = _mm_set1_ps(k.h);
    const __m128 rise = _mm_set1_ps(k.slopeRise), fall = _mm_set1_ps(k.slopeFall);
    __m128i phase = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(p)), laneOffsets(k.inc));
    const __m128i advance = _mm_set1_epi32(static_cast<int>(4u * k.inc));
    for (; i < kBlockFrames; i += 4) {
        const __m128i prev = _mm_sub_epi32(phase, inc);
        const __m128i below = lessU32(phase, width);
        const __m128i prevBelow = lessU32(prev, width);
        const __m128i wrapped = lessU32(phase, inc);
        // Away from the corners the sample is the wave at the interval's midpoint.
        const __m128i distance = _mm_or_si128(_mm_and_si128(below, _mm_sub_epi32(width, phase)),
                                              _mm_andnot_si128(below, _mm_sub_epi32(phase, width)));
        const __m128 belowF = _mm_castsi128_ps(below);
        const __m128 magnitude = _mm_mul_ps(u32ToFloat(distance), _mm_set1_ps(kPhaseScale));
        const __m128 dx = _mm_xor_ps(magnitude, _mm_and_ps(belowF, _mm_set1_ps(-0.0f)));
        const __m128 t = _mm_sub_ps(_mm_add_ps(dx, dx), h);
        __m128 v = select(belowF, _mm_add_ps(L, _mm_mul_ps(t, rise)), _mm_sub_ps(L, _mm_mul_ps(t, fall)));
        const int corners = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(wrapped, _mm_xor_si128(below, prevBelow))));
        if (corners) {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, v);
            for (int lane = 0; lane < 4; ++lane)
                if (corners & (1 << lane)) lanes[lane] = triangleSample(p + static_cast<std::uint32_t>(i + lane) * k.inc, k);
            v = _mm_load_ps(lanes);
        }
        combine4<Multiply>(buffer + i, v);
        phase = _mm_add_epi32(phase, advance);
    }
#endif
    for (; i < kBlockFrames; ++i) combine<Multiply>(buffer[i], triangleSample(p + static_cast<std::uint32_t>(i) * k.inc, k));
}

template <bool Multiply>
void runPulse(float* buffer, std::uint32_t p, const WaveShape& k) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i width = _mm_set1_epi32(static_cast<int>(k.width));
    const __m128i inc = _mm_set1_epi32(static_cast<int>(k.inc));
    const __m128 L = _mm_set1_ps(k.L);
    __m128i phase = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(p)), laneOffsets(k.inc));
    const __m128i advance = _mm_set1_epi32(static_cast<int>(4u * k.inc));
    for (; i < kBlockFrames; i += 4) {
        const __m128i below = lessU32(phase, width);
        const __m128i prevBelow = lessU32(_mm_sub_epi32(phase, inc), width);
        const __m128i wrapped = lessU32(phase, inc);
        // +L or -L between the edges: flip the sign of L where the phase is past w.
        __m128 v = _mm_xor_ps(L, _mm_andnot_ps(_mm_castsi128_ps(below), _mm_set1_ps(-0.0f)));
        const int edges = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(wrapped, _mm_xor_si128(below, prevBelow))));
        if (edges) {
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, v);
            for (int lane = 0; lane < 4; ++lane)
                if (edges & (1 << lane)) lanes[lane] = pulseSample(p + static_cast<std::uint32_t>(i + lane) * k.inc, k);
            v = _mm_load_ps(lanes);
        }
        combine4<Multiply>(buffer + i, v);
        phase = _mm_add_epi32(phase, advance);
    }
#endif
    for (; i < kBlockFrames; ++i) combine<Multiply>(buffer[i], pulseSample(p + static_cast<std::uint32_t>(i) * k.inc, k));
}

template <bool Multiply>
void runSine(float* buffer, std::uint32_t p, std::uint32_t inc, float level) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 L = _mm_set1_ps(level);
    __m128i phase = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(p)), laneOffsets(inc));
    const __m128i advance = _mm_set1_epi32(static_cast<int>(4u * inc));
    for (; i < kBlockFrames; i += 4) {
        const __m128 x = _mm_mul_ps(u32ToFloat(phase), _mm_set1_ps(kPhaseScale));
        combine4<Multiply>(buffer + i, _mm_mul_ps(L, cycleSine4(x)));
        phase = _mm_add_epi32(phase, advance);
    }
#endif
    for (; i < kBlockFrames; ++i) combine<Multiply>(buffer[i], level * cycleSine(phaseToFloat(p + static_cast<std::uint32_t>(i) * inc)));
}

// Phase modulation: the sine at the phase moved on by twice the buffer's sample, which
// it then replaces (or multiplies).
template <bool Multiply>
void runPhaseModulation(float* buffer, std::uint32_t p, std::uint32_t inc, float level) {
    int i = 0;
#if defined(__SSE2__)
    const __m128 L = _mm_set1_ps(level);
    __m128i phase = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(p)), laneOffsets(inc));
    const __m128i advance = _mm_set1_epi32(static_cast<int>(4u * inc));
    for (; i < kBlockFrames; i += 4) {
        const __m128 b = _mm_loadu_ps(buffer + i);
        const __m128 x = _mm_mul_ps(u32ToFloat(phase), _mm_set1_ps(kPhaseScale));
        const __m128 v = _mm_mul_ps(L, cycleSine4(fractionOf(_mm_add_ps(x, _mm_add_ps(b, b)))));
        _mm_storeu_ps(buffer + i, Multiply ? _mm_mul_ps(b, v) : v);
        phase = _mm_add_epi32(phase, advance);
    }
#endif
    for (; i < kBlockFrames; ++i) {
        float t = phaseToFloat(p + static_cast<std::uint32_t>(i) * inc) + 2.0f * buffer[i];
        t -= std::floor(t);
        if (!(t < 1.0f)) t = 0.0f;  // t just below an integer can round up to 1
        const float v = level * cycleSine(t);
        buffer[i] = Multiply ? buffer[i] * v : v;
    }
}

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

template <bool Multiply>
void runWaveform(Oscillator& o, float* buffer) {
    switch (o.waveform) {
    case 1: runTriangle<Multiply>(buffer, o.phase, WaveShape(o.increment, o.width, o.level)); break;
    case 2: runPulse<Multiply>(buffer, o.phase, WaveShape(o.increment, o.width, o.level)); break;
    case 3: runSine<Multiply>(buffer, o.phase, o.increment, o.level); break;
    case 4: runNoise<Multiply>(buffer, o); break;
    case 5: runPhaseModulation<Multiply>(buffer, o.phase, o.increment, o.level); break;
    default: return;  // silent waveforms leave the buffer and the phase alone
    }
    o.phase += static_cast<std::uint32_t>(kBlockFrames) * o.increment;
}

}  // namespace

void Oscillator::run(float* buffer) {
    if (mode & 1) runWaveform<true>(*this, buffer);
    else runWaveform<false>(*this, buffer);
}

void Oscillator::combineRendered(float* buffer, const float* rendered) const {
    if (mode & 1) {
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

struct Sse4 {
    using V = __m128;
    static constexpr int kWidth = 4;
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    // x[s] holds sample i + s of the four lanes.
    static void loadSamples(const float* const* in, int i, V x[4]) {
        x[0] = _mm_loadu_ps(in[0] + i), x[1] = _mm_loadu_ps(in[1] + i);
        x[2] = _mm_loadu_ps(in[2] + i), x[3] = _mm_loadu_ps(in[3] + i);
        _MM_TRANSPOSE4_PS(x[0], x[1], x[2], x[3]);
    }
    static void storeSamples(float* const* out, int i, const V y[4]) {
        V a = y[0], b = y[1], c = y[2], d = y[3];
        _MM_TRANSPOSE4_PS(a, b, c, d);
        _mm_storeu_ps(out[0] + i, a), _mm_storeu_ps(out[1] + i, b);
        _mm_storeu_ps(out[2] + i, c), _mm_storeu_ps(out[3] + i, d);
    }
};

}  // namespace

void runFilterLanesSse(FilterLaneJob* jobs, int count) { runFilterLanes<Sse4>(jobs, count); }
void runNoiseLanesSse(FilterLaneJob* jobs, int count) { runFilterLanes<Sse4, true>(jobs, count); }
#endif

namespace {

bool processorHasAvx() {
#if defined(ORVALUNE_SYNTH_AVX)
    return __builtin_cpu_supports("avx");
#else
    return false;
#endif
}

bool& wideVectorsEnabled() {
    static bool enabled = processorHasAvx();
    return enabled;
}

}  // namespace

bool useWideVectors(bool enabled) {
    wideVectorsEnabled() = enabled && processorHasAvx();
    return wideVectorsEnabled();
}

void renderNoise(Oscillator* const* oscillators, float* const* out, int count) {
#if defined(__SSE2__)
    constexpr int kChunk = 32;
    FilterLaneJob jobs[kChunk];
    const bool wide = wideVectorsEnabled();
    for (int start = 0; start < count; start += kChunk) {
        const int n = count - start < kChunk ? count - start : kChunk;
        for (int k = 0; k < n; ++k) {
            Oscillator& o = *oscillators[start + k];
            float* white = out[start + k];
            std::uint32_t seed = o.noiseSeed;
            for (int i = 0; i < kBlockFrames; ++i) {
                seed = nextNoiseSeed(seed);
                white[i] = seedToWhiteNoise(seed);
            }
            o.noiseSeed = seed;
            jobs[k] = FilterLaneJob{o.noiseFrequency, o.noiseDamping, o.noiseLow, o.noiseBand, o.level, 0.0f, 0.0f, 0.0f, white, white};
        }
#if defined(ORVALUNE_SYNTH_AVX)
        if (wide) runNoiseLanesAvx(jobs, n);
        else runNoiseLanesSse(jobs, n);
#else
        (void)wide;
        runNoiseLanesSse(jobs, n);
#endif
        for (int k = 0; k < n; ++k) {
            Oscillator& o = *oscillators[start + k];
            o.noiseLow = jobs[k].low;
            o.noiseBand = jobs[k].band;
            o.phase += static_cast<std::uint32_t>(kBlockFrames) * o.increment;
        }
    }
#else
    for (int k = 0; k < count; ++k) {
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
    const bool wide = wideVectorsEnabled();
    for (int start = 0; start < count;) {
        int n = 0;
        for (; start < count && n < kChunk; ++start) {
            Filter* flt = filters[start];
            if (flt->type < 1 || flt->type > 5) {
                // Pass-through types copy (or leave in place) like Filter::run.
                if (in[start] != out[start])
                    for (int i = 0; i < kBlockFrames; ++i) out[start][i] = in[start][i];
                continue;
            }
            const int type = flt->type;
            const float wh = (type == 3 || type == 4 || type == 5) ? 1.0f : 0.0f;
            const float wb = (type == 2 || type == 5) ? 1.0f : 0.0f;
            const float wl = (type == 1 || type == 4 || type == 5) ? 1.0f : 0.0f;
            jobs[n] = FilterLaneJob{flt->frequency, flt->damping, flt->low, flt->band, wh, wb, wl, 0.0f, in[start], out[start]};
            owners[n++] = flt;
        }
#if defined(ORVALUNE_SYNTH_AVX)
        if (wide) runFilterLanesAvx(jobs, n);
        else runFilterLanesSse(jobs, n);
#else
        (void)wide;
        runFilterLanesSse(jobs, n);
#endif
        for (int k = 0; k < n; ++k) owners[k]->low = jobs[k].low, owners[k]->band = jobs[k].band;
    }
#else
    for (int k = 0; k < count; ++k) filters[k]->run(in[k], out[k], kBlockFrames);
#endif
}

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
