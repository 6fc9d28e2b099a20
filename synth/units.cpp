#include "synth/units.h"

#include <cmath>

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

// Triangle with peak at w: average over [prev, x] of the ideal wave, computed from
// the exact integer phase differences so the result stays precise for small h.
float triangleSample(std::uint32_t p, std::uint32_t inc, std::uint32_t width, float level) {
    const std::uint32_t prev = p - inc;
    const bool a = prev < width;
    const bool b = p < width;
    const bool wrapped = p < inc;
    const float h = phaseToFloat(inc);
    const float w = phaseToFloat(width);
    const float ow = static_cast<float>(4294967296.0 - static_cast<double>(width)) * kPhaseScale;  // 1 - w
    const float L = level;
    // Integral of the rising segment over a piece of length d that ends at the peak
    // (rise ending at w), and of the falling segment starting at the peak.
    auto riseToPeak = [&](float d) { return d * (L - L * d / w); };
    auto fallFromPeak = [&](float d) { return d * (L - L * d / ow); };
    // Falling piece that ends at the cycle end (value -L), and rising piece from 0.
    auto fallToEnd = [&](float d) { return d * (-L + L * d / ow); };
    auto riseFromStart = [&](float d) { return d * (-L + L * d / w); };

    if (!wrapped && a == b) {
        const float dx = static_cast<float>(static_cast<std::int64_t>(p) - static_cast<std::int64_t>(width)) * kPhaseScale;
        return b ? L + L * (2.0f * dx - h) / w : L - L * (2.0f * dx - h) / ow;
    }
    float sum = 0.0f;
    if (!wrapped && a && !b) {  // peak inside
        sum = riseToPeak(phaseToFloat(width - prev)) + fallFromPeak(phaseToFloat(p - width));
    } else if (wrapped && !a && b) {  // cycle start inside
        sum = fallToEnd(phaseToFloat(0u - prev)) + (p ? riseFromStart(phaseToFloat(p)) : 0.0f);
    } else if (wrapped && !a && !b) {  // cycle start and the whole rise inside
        sum = fallToEnd(phaseToFloat(0u - prev)) + fallFromPeak(phaseToFloat(p - width));
    } else if (wrapped && a && b) {  // peak and the whole fall inside
        sum = riseToPeak(phaseToFloat(width - prev)) + (p ? riseFromStart(phaseToFloat(p)) : 0.0f);
    } else {
        // Only reachable with a step of a whole cycle or more; the midpoint is as good as any.
        return 0.0f;
    }
    return sum / h;
}

float pulseSample(std::uint32_t p, std::uint32_t inc, std::uint32_t width, float level) {
    const std::uint32_t prev = p - inc;
    const bool a = prev < width;
    const bool b = p < width;
    const bool wrapped = p < inc;
    const float L = level;
    if (!wrapped && a == b) return b ? L : -L;
    const float h = phaseToFloat(inc);
    if (wrapped && !a && b) return L * (2.0f * phaseToFloat(p) - h) / h;                 // rising edge at 0
    if (!wrapped && a && !b) return L * (h - 2.0f * phaseToFloat(p - width)) / h;        // falling edge at w
    if (wrapped && !a && !b) return L * (2.0f * phaseToFloat(width) - h) / h;            // whole pulse
    if (wrapped && a && b) {                                                              // whole low part
        const float ow = static_cast<float>(4294967296.0 - static_cast<double>(width)) * kPhaseScale;
        return L - 2.0f * L * ow / h;
    }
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
    case 1:
        for (int i = 0; i < kBlockFrames; ++i) {
            const float v = triangleSample(p, inc, width, L);
            buffer[i] = multiply ? buffer[i] * v : buffer[i] + v;
            p += inc;
        }
        break;
    case 2:
        for (int i = 0; i < kBlockFrames; ++i) {
            const float v = pulseSample(p, inc, width, L);
            buffer[i] = multiply ? buffer[i] * v : buffer[i] + v;
            p += inc;
        }
        break;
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
