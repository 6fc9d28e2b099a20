#pragma once
// The oscillator waveforms of one block, written once for any vector width: the SSE2
// code and the AVX2 translation unit (built with AVX2, run only on processors that
// have it) both instantiate these kernels. Every path computes each sample with the
// same operations in the same order as the scalar formulas here, so every path gives
// the same bits.
//
// Like filterLanes.h this header holds nothing with external linkage but plain
// declarations: everything else is in an anonymous namespace.

#include <cmath>
#include <cstdint>

#include "synth/unitModes.h"

namespace synth {

// The parts of an oscillator one block of its waveform needs.
struct OscillatorBlock {
    int waveform;  // kWaveformTriangle, kWaveformPulse, kWaveformSine or kWaveformPhaseModulation
    bool multiply;
    std::uint32_t phase, increment, width;
    float level;
};
// Adds (or multiplies) the block of 128 samples into `buffer`; the phase is not moved.
void runOscillatorSse(const OscillatorBlock& o, float* buffer);
void runOscillatorAvx2(const OscillatorBlock& o, float* buffer);

namespace {

constexpr int kOscillatorBlockFrames = 128;
constexpr float kPhaseScale = 1.0f / 4294967296.0f;  // u32 phase -> cycle fraction
constexpr float kTwoPi = 6.28318530717958647692f;

inline float phaseToFloat(std::uint32_t p) { return static_cast<float>(p) * kPhaseScale; }

// The polynomial sine for an angle folded to -pi/2..pi/2.
inline float sinePolynomial(float s) {
    const float s2 = s * s;
    return s + s * s2 * (-0.16666f + s2 * (0.0083143f + s2 * -0.00018542f));
}
// Sine of 2 pi x for x in [0, 1], folded to the polynomial's range.
inline float sineOfCycle(float x) {
    float s;
    if (x < 0.25f) {
        s = x;
    } else if (x < 0.75f) {
        s = 0.5f - x;
    } else {
        s = x - 1.0f;
    }
    return sinePolynomial(s * kTwoPi);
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
        const float dx =
            static_cast<float>(static_cast<std::int64_t>(p) - static_cast<std::int64_t>(k.width)) * kPhaseScale;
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

// The vector kernels. T provides float vectors V and 32-bit integer vectors I of
// T::kWidth lanes with their arithmetic, comparisons, selection and conversions.
template <class T>
struct OscillatorLanes {
    using V = typename T::V;
    using I = typename T::I;
    static constexpr int W = T::kWidth;

    // u32 phases as floats, each rounded to nearest once like a scalar conversion:
    // the high and low halves convert exactly, their sum rounds.
    static V toFloat(I p) {
        const V hi = T::toFloat(T::shiftRight16(p));
        const V lo = T::toFloat(T::andI(p, T::setI(0xFFFFu)));
        return T::add(T::mul(hi, T::set(65536.0f)), lo);
    }
    static I lessUnsigned(I a, I b) {
        const I bias = T::setI(0x80000000u);
        return T::lessSigned(T::xorI(a, bias), T::xorI(b, bias));
    }
    static V sine(V x) {
        const V folded = T::select(T::less(x, T::set(0.75f)), T::sub(T::set(0.5f), x), T::sub(x, T::set(1.0f)));
        const V s = T::mul(T::select(T::less(x, T::set(0.25f)), x, folded), T::set(kTwoPi));
        const V s2 = T::mul(s, s);
        V t = T::add(T::set(0.0083143f), T::mul(s2, T::set(-0.00018542f)));
        t = T::add(T::set(-0.16666f), T::mul(s2, t));
        return T::add(s, T::mul(T::mul(s, s2), t));
    }
    // x - floor(x); a result of 1 (x just below an integer) and non-finite x give 0.
    static V fraction(V x) {
        const V magnitude = T::andNot(T::set(-0.0f), x);
        const V small = T::less(magnitude, T::set(8388608.0f));  // else already whole
        V whole = T::toFloat(T::truncate(T::andF(small, x)));
        whole = T::sub(whole, T::andF(T::less(x, whole), T::set(1.0f)));
        const V t = T::sub(x, T::select(small, whole, x));
        return T::andF(t, T::less(t, T::set(1.0f)));
    }
    static I startPhases(std::uint32_t p, std::uint32_t inc) { return T::addI(T::setI(p), T::laneSteps(inc)); }

    template <bool Multiply>
    static void combine(float* buffer, V v) {
        const V b = T::load(buffer);
        T::store(buffer, Multiply ? T::mul(b, v) : T::add(b, v));
    }

    template <bool Multiply>
    static void triangle(float* buffer, std::uint32_t p, const WaveShape& k) {
        const I width = T::setI(k.width), inc = T::setI(k.inc), advance = T::setI(W * k.inc);
        const V L = T::set(k.L), h = T::set(k.h), rise = T::set(k.slopeRise), fall = T::set(k.slopeFall);
        I phase = startPhases(p, k.inc);
        for (int i = 0; i < kOscillatorBlockFrames; i += W) {
            const I below = lessUnsigned(phase, width);
            const I prevBelow = lessUnsigned(T::subI(phase, inc), width);
            const I wrapped = lessUnsigned(phase, inc);
            // Away from the corners the sample is the wave at the interval's midpoint.
            const I distance = T::orI(T::andI(below, T::subI(width, phase)), T::andNotI(below, T::subI(phase, width)));
            const V belowF = T::asFloat(below);
            const V dx = T::xorF(T::mul(toFloat(distance), T::set(kPhaseScale)), T::andF(belowF, T::set(-0.0f)));
            const V t = T::sub(T::add(dx, dx), h);
            V v = T::select(belowF, T::add(L, T::mul(t, rise)), T::sub(L, T::mul(t, fall)));
            const int corners = T::signs(T::asFloat(T::orI(wrapped, T::xorI(below, prevBelow))));
            if (corners) {
                alignas(32) float lanes[W];
                T::store(lanes, v);
                for (int lane = 0; lane < W; ++lane)
                    if (corners & (1 << lane))
                        lanes[lane] = triangleSample(p + static_cast<std::uint32_t>(i + lane) * k.inc, k);
                v = T::load(lanes);
            }
            combine<Multiply>(buffer + i, v);
            phase = T::addI(phase, advance);
        }
    }

    template <bool Multiply>
    static void pulse(float* buffer, std::uint32_t p, const WaveShape& k) {
        const I width = T::setI(k.width), inc = T::setI(k.inc), advance = T::setI(W * k.inc);
        const V L = T::set(k.L);
        I phase = startPhases(p, k.inc);
        for (int i = 0; i < kOscillatorBlockFrames; i += W) {
            const I below = lessUnsigned(phase, width);
            const I prevBelow = lessUnsigned(T::subI(phase, inc), width);
            const I wrapped = lessUnsigned(phase, inc);
            // +L or -L between the edges: flip the sign of L where the phase is past w.
            V v = T::xorF(L, T::andNot(T::asFloat(below), T::set(-0.0f)));
            const int edges = T::signs(T::asFloat(T::orI(wrapped, T::xorI(below, prevBelow))));
            if (edges) {
                alignas(32) float lanes[W];
                T::store(lanes, v);
                for (int lane = 0; lane < W; ++lane)
                    if (edges & (1 << lane))
                        lanes[lane] = pulseSample(p + static_cast<std::uint32_t>(i + lane) * k.inc, k);
                v = T::load(lanes);
            }
            combine<Multiply>(buffer + i, v);
            phase = T::addI(phase, advance);
        }
    }

    template <bool Multiply>
    static void sineWave(float* buffer, std::uint32_t p, std::uint32_t inc, float level) {
        const V L = T::set(level);
        const I advance = T::setI(W * inc);
        I phase = startPhases(p, inc);
        for (int i = 0; i < kOscillatorBlockFrames; i += W) {
            const V x = T::mul(toFloat(phase), T::set(kPhaseScale));
            combine<Multiply>(buffer + i, T::mul(L, sine(x)));
            phase = T::addI(phase, advance);
        }
    }

    // Phase modulation: the sine at the phase moved on by twice the buffer's sample,
    // which it then replaces (or multiplies).
    template <bool Multiply>
    static void phaseModulation(float* buffer, std::uint32_t p, std::uint32_t inc, float level) {
        const V L = T::set(level);
        const I advance = T::setI(W * inc);
        I phase = startPhases(p, inc);
        for (int i = 0; i < kOscillatorBlockFrames; i += W) {
            const V b = T::load(buffer + i);
            const V x = T::mul(toFloat(phase), T::set(kPhaseScale));
            const V v = T::mul(L, sine(fraction(T::add(x, T::add(b, b)))));
            T::store(buffer + i, Multiply ? T::mul(b, v) : v);
            phase = T::addI(phase, advance);
        }
    }

    template <bool Multiply>
    static void run(const OscillatorBlock& o, float* buffer) {
        switch (o.waveform) {
            case kWaveformTriangle:
                triangle<Multiply>(buffer, o.phase, WaveShape(o.increment, o.width, o.level));
                break;
            case kWaveformPulse:
                pulse<Multiply>(buffer, o.phase, WaveShape(o.increment, o.width, o.level));
                break;
            case kWaveformSine:
                sineWave<Multiply>(buffer, o.phase, o.increment, o.level);
                break;
            case kWaveformPhaseModulation:
                phaseModulation<Multiply>(buffer, o.phase, o.increment, o.level);
                break;
            default:
                break;
        }
    }
    static void run(const OscillatorBlock& o, float* buffer) {
        if (o.multiply)
            run<true>(o, buffer);
        else
            run<false>(o, buffer);
    }
};

}  // namespace
}  // namespace synth
