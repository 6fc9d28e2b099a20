/*
 * Implements the synthesizer's effect units on interleaved stereo float blocks: the per-channel
 * insert effect, bass boost, chorus/delay and compressor, and the global reverb, delay, master
 * filters and compressor. Each unit turns raw parameter values into coefficients in setParameters
 * (or setParameter) and keeps its filter, line and detector state across run calls, so blocks must
 * be fed in order. Channel::run passes a channel's block through compressor and bass boost, then
 * chorus and insert effect in the order chorusFirst() picks, and adds the result to the main mix
 * and to the mono reverb and delay buses. GlobalEffects::run then adds reverb and delay into the
 * main mix and filters and compresses it. Several units have SSE2 paths working on four lanes at a
 * time, followed by a scalar loop for whatever the vector loop leaves.
 */
#include "synth/effects.h"

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace synth {

namespace {
constexpr float kTwoPi = 6.28318530717958647692f;

// buffer[i] := arctangent(buffer[i]·drive + bias)·gain, with the steps of `arctangent`
// four lanes at a time where SSE2 is there (the compiler keeps the scalar form's
// selects as branches, because it may not speculate the division).
void saturate(float* buffer, int n, float drive, float bias, float gain) {
    // i is shared by both loops: the vector loop stops at the last group of four that fits, and
    // the scalar loop at the end takes the zero to three samples left over, or the whole buffer
    // without SSE2.
    int i = 0;
#if defined(__SSE2__)
    // Only the sign bit is set, so and-ing with it keeps a lane's sign and and-not keeps its
    // magnitude.
    const __m128 signBit = _mm_set1_ps(-0.0f);
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 vDrive = _mm_set1_ps(drive), vBias = _mm_set1_ps(bias), vGain = _mm_set1_ps(gain);
    // Bitwise select: lanes where mask is all ones take a, the others b; the comparison results
    // below are such masks.
    const auto select = [](__m128 mask, __m128 a, __m128 b) {
        return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
    };
    for (; i + 4 <= n; i += 4) {
        // The same driven and biased input as the scalar loop at the end computes.
        const __m128 x = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(buffer + i), vDrive), vBias);
        const __m128 sign = _mm_and_ps(x, signBit);
        // The function is evaluated on the magnitude a; the sign of x is put back at the end.
        const __m128 a = _mm_andnot_ps(signBit, x);
        // Three ranges of a: above the larger bound t becomes -1/a with the larger offset, between
        // the bounds (a - 1)/(a + 1) with the smaller offset, and at or below 0.5 t is a itself
        // with no offset, which keeps |t| at most 0.5 for the polynomial.
        const __m128 large = _mm_cmpgt_ps(a, _mm_set1_ps(2.41421356237309505f));
        const __m128 middle = _mm_cmpgt_ps(a, _mm_set1_ps(0.5f));
        const __m128 num = select(large, _mm_set1_ps(-1.0f), select(middle, _mm_sub_ps(a, one), a));
        const __m128 den = select(large, a, select(middle, _mm_add_ps(a, one), one));
        const __m128 offset =
            select(large, _mm_set1_ps(1.57079632679489662f), _mm_and_ps(middle, _mm_set1_ps(0.785398163397448310f)));
        // A second, much smaller part of each offset, added to the small polynomial term before t
        // and the main offset are summed; zero in the lowest range.
        const __m128 offsetLow =
            select(large, _mm_set1_ps(-4.37113901e-8f), _mm_and_ps(middle, _mm_set1_ps(-2.18556950e-8f)));
        const __m128 t = _mm_div_ps(num, den);
        const __m128 z = _mm_mul_ps(t, t);
        // Horner evaluation of a polynomial p in z = t*t; the result is offset + (t + (t*z*p +
        // offsetLow)).
        __m128 p = _mm_add_ps(_mm_mul_ps(_mm_set1_ps(-5.132627637e-2f), z), _mm_set1_ps(1.016004538e-1f));
        p = _mm_sub_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.417502064e-1f));
        p = _mm_add_ps(_mm_mul_ps(p, z), _mm_set1_ps(1.999422798e-1f));
        p = _mm_sub_ps(_mm_mul_ps(p, z), _mm_set1_ps(3.333323436e-1f));
        const __m128 small = _mm_add_ps(_mm_mul_ps(_mm_mul_ps(t, z), p), offsetLow);
        const __m128 r = _mm_add_ps(offset, _mm_add_ps(t, small));
        // r's sign bit is cleared and x's sign or-ed in, then the gain applied, as
        // arctangent(x)*gain in the scalar loop.
        _mm_storeu_ps(buffer + i, _mm_mul_ps(_mm_or_ps(_mm_andnot_ps(signBit, r), sign), vGain));
    }
#endif
    // Scalar tail, and the whole buffer when SSE2 is absent.
    for (; i < n; ++i) buffer[i] = arctangent(buffer[i] * drive + bias) * gain;
}

// a if a > b, else b (also when either is NaN): without a branch, which a level
// detector would mispredict all the time.
inline float larger(float a, float b) { return a > b ? a : b; }
}  // namespace

// ---------------------------------------------------------------------------------
// Insert effect

void InsertEffect::reset() {
    // Clears only the running state; type and coefficients from setParameters stay as they are.
    holdCounter = 0;
    held[0] = held[1] = 0.0f;
    filters[0].reset();
    filters[1].reset();
}

void InsertEffect::setParameters(const float* p) {
    // p[0] picks the effect; a value matching no case below sets nothing here and runInterleaved's
    // default ignores it too, so audio passes unchanged.
    type = roundToInt(p[0]);
    // drive = 2^((p[1] - 32)/16): p[1] = 32 gives 1, 48 gives 2, 16 gives 0.5.
    drive = exp2Float((p[1] - 32.0f) / 16.0f);
    const float a = p[2];
    const float b = p[3];
    switch (type) {
        case kInsertSaturate:
            // Dividing by atanFloat(drive) brings a full-scale input with zero bias out at a/128,
            // as long as atanFloat matches arctangent: with drive 1 and a = 128, arctangent(1)
            // times 1/atanFloat(1) is 1.
            outputGain = (a / 128.0f) / atanFloat(drive);
            // b = 64 gives no bias; the bias is scaled by drive because it is added after the
            // input has been multiplied by drive.
            bias = (b - 64.0f) / 64.0f * drive;
            break;
        case kInsertClip:
            outputGain = a / 128.0f;
            bias = (b - 64.0f) / 64.0f * drive;
            break;
        case kInsertBitCrush:
            // steps and crushScale share the divisor 256a + 1: a sample is scaled to 16-bit units
            // divided by it, rounded and multiplied back by steps, so output lands on multiples of
            // steps. With drive 1 and a = 1, steps is 257 and a sample of 0.5 scales to 63.75,
            // rounds to 64 and comes back as 64*257/32768, about 0.502.
            steps = roundToInt(256.0f * a + 1.0f);
            crushScale = drive * 32768.0f / (256.0f * a + 1.0f);
            // b shifted up nine bits is xor-ed into every crushed value; b = 0 leaves the values
            // as they are.
            crushMask = roundToInt(b) << 9;
            break;
        case kInsertRateReduce: {
            // At a = 128 the step is a whole cycle, which wraps the u32 to 0 and would hold
            // one value forever; it means "every frame" instead.
            const std::uint32_t half = roundToU32(exponentialScale(a) * 2147483648.0f);
            // At or past 2^31 the doubled step would reach or pass a whole u32 cycle, so every
            // frame is taken instead.
            holdEveryFrame = half >= 0x80000000u;
            // The counter wraps once per new sample taken: half 2^30 gives step 2^31, a new value
            // every second frame; half 2^28 gives step 2^29, every eighth frame.
            holdStep = half * 2u;
            break;
        }
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:  // kInsertFirstFilter..kInsertLastFilter
            // Filter types follow the insert types in order from kFilterLowPass on; both sides'
            // filters get identical settings.
            filters[0].setParameters(static_cast<float>(type - kInsertFirstFilter + kFilterLowPass), a, b);
            filters[1].setParameters(static_cast<float>(type - kInsertFirstFilter + kFilterLowPass), a, b);
            break;
        default:
            break;
    }
}

// Channels is 1 or 2 (see runMono and runStereo); the rate reducer and filters work per channel,
// the other effects run over all n samples alike.
template <int Channels>
void InsertEffect::runInterleaved(float* buffer, int frames) {
    // n counts samples, not frames.
    const int n = frames * Channels;
    switch (type) {
        case kInsertSaturate:
            saturate(buffer, n, drive, bias, outputGain);
            break;
        case kInsertClip:
            for (int i = 0; i < n; ++i) {
                // Hard clip of the driven and biased sample to [-1, 1], then the output gain.
                const float v = std::min(1.0f, std::max(-1.0f, buffer[i] * drive + bias));
                buffer[i] = v * outputGain;
            }
            break;
        case kInsertBitCrush:
            for (int i = 0; i < n; ++i) {
                // Bound the scaled sample before rounding; the clamp below keeps the result.
                const float scaled = std::min(1.0e9f, std::max(-1.0e9f, buffer[i] * crushScale));
                // Widened to 64 bits because the rounded value times steps can pass 32 bits before
                // the clamp: 1e9 times 257 already does.
                std::int64_t v = static_cast<std::int64_t>(roundToInt(scaled)) * steps;
                // Clamped to ±32767, inside the 16-bit range, before the xor.
                v = std::min<std::int64_t>(32767, std::max<std::int64_t>(-32767, v));
                const std::int32_t crushed = static_cast<std::int32_t>(v) ^ crushMask;
                buffer[i] = static_cast<float>(crushed) / 32768.0f;
            }
            break;
        case kInsertRateReduce: {
            // Counter and held values in locals: through `this` every frame would wait on
            // the previous frame's stores.
            std::uint32_t counter = holdCounter;
            // Mono uses only value[0]; held[1] goes back unchanged.
            float value[2] = {held[0], held[1]};
            for (int f = 0; f < frames; ++f) {
                const std::uint32_t before = counter;
                counter += holdStep;
                // A frame takes a fresh input when the counter wrapped past zero on this step (its
                // new value is below the old one), or on every frame when holdEveryFrame is set;
                // other frames repeat the held value.
                const bool take = holdEveryFrame || counter < before;
                for (int c = 0; c < Channels; ++c) {
                    // Both sides of a frame take or hold together, so a stereo pair stays aligned.
                    if (take) value[c] = buffer[f * Channels + c];
                    buffer[f * Channels + c] = value[c];
                }
            }
            // Counter and held values carry into the next call, so a hold spans block boundaries.
            holdCounter = counter;
            held[0] = value[0], held[1] = value[1];
            break;
        }
        case 5:
        case 6:
        case 7:
        case 8:
        case 9:  // kInsertFirstFilter..kInsertLastFilter
            // The batched path needs exactly kBlockFrames frames, the size of the sides scratch
            // arrays; other lengths, and mono, take the strided per-channel loop below.
            if (Channels == 2 && frames == kBlockFrames) {
                // Both sides at once, in the vector lanes of the batched filters.
                alignas(16) float sides[2][kBlockFrames];
                // One contiguous array per side; after filtering they are interleaved back into
                // the buffer.
                for (int f = 0; f < frames; ++f) sides[0][f] = buffer[2 * f], sides[1][f] = buffer[2 * f + 1];
                Filter* fs[2] = {&filters[0], &filters[1]};
                const float* in[2] = {sides[0], sides[1]};
                float* out[2] = {sides[0], sides[1]};
                runFilters(fs, in, out, 2);
                for (int f = 0; f < frames; ++f) buffer[2 * f] = sides[0][f], buffer[2 * f + 1] = sides[1][f];
                break;
            }
            for (int c = 0; c < Channels; ++c) {
                // Each side's filter works in place on buffer + c with a stride of Channels,
                // stepping over the other side's samples.
                filters[c].stride = Channels;
                filters[c].run(buffer + c, buffer + c, frames);
            }
            break;
        default:
            break;  // none, and the types beyond the table
    }
}

// runMono counts samples of a mono buffer, runStereo frames of an interleaved pair.
void InsertEffect::runMono(float* buffer, int count) { runInterleaved<1>(buffer, count); }
void InsertEffect::runStereo(float* buffer, int frames) { runInterleaved<2>(buffer, frames); }

// ---------------------------------------------------------------------------------
// Bass boost

void BassBoost::setParameter(float v, int sampleRate) {
    // Parameter 0 turns the boost off; run then leaves both the buffer and the filter history
    // untouched.
    active = roundToInt(v) != 0;
    if (!active) return;
    // A = 2^(v/128): v = 128 gives 2, v = 64 about 1.414.
    const float A = exp2Float(v / 128.0f);
    // The 150 Hz corner in radians per sample: about 0.0214 at 44100 Hz.
    const float w = kTwoPi * 150.0f / static_cast<float>(sampleRate);
    const float cw = cosFloat(w);
    const float beta = std::sqrt(2.0f * A) * sinFloat(w);
    // Low-shelf biquad coefficients for corner w and gain A, each divided by a0 so that the
    // recursion below needs no a0 term.
    const float a0 = (A + 1.0f) + (A - 1.0f) * cw + beta;
    b0 = A * ((A + 1.0f) - (A - 1.0f) * cw + beta) / a0;
    b1 = 2.0f * A * ((A - 1.0f) - (A + 1.0f) * cw) / a0;
    b2 = A * ((A + 1.0f) - (A - 1.0f) * cw - beta) / a0;
    a1 = -2.0f * ((A - 1.0f) + (A + 1.0f) * cw) / a0;
    a2 = ((A + 1.0f) + (A - 1.0f) * cw - beta) / a0;
}

void BassBoost::run(float* buffer, int frames) {
    if (!active) return;
    // Two frames of history per side in locals, written back after the loop: x holds past inputs,
    // y past outputs.
    float xaL = x1[0], xbL = x2[0], yaL = y1[0], ybL = y2[0];
    float xaR = x1[1], xbR = x2[1], yaR = y1[1], ybR = y2[1];
    for (int i = 0; i < frames; ++i) {
        const float xL = buffer[2 * i], xR = buffer[2 * i + 1];
        // Direct form I: y = b0*x + b1*x[-1] + b2*x[-2] - a1*y[-1] - a2*y[-2], summed left to
        // right.
        const float yL = b0 * xL + b1 * xaL + b2 * xbL - a1 * yaL - a2 * ybL;
        const float yR = b0 * xR + b1 * xaR + b2 * xbR - a1 * yaR - a2 * ybR;
        xbL = xaL, xaL = xL, ybL = yaL, yaL = yL;
        xbR = xaR, xaR = xR, ybR = yaR, yaR = yR;
        buffer[2 * i] = yL;
        buffer[2 * i + 1] = yR;
    }
    x1[0] = xaL, x2[0] = xbL, y1[0] = yaL, y2[0] = ybL;
    x1[1] = xaR, x2[1] = xbR, y1[1] = yaR, y2[1] = ybR;
}

// Filters count units, each on its own kBlockFrames-frame interleaved buffer, with run()'s
// arithmetic in the same order but two units (both sides each) per SSE register.
void BassBoost::runMany(BassBoost* const* units, float* const* buffers, int count) {
    // k is shared by the vector loop and the scalar loop at the end.
    int k = 0;
#if defined(__SSE2__)
    // Two units (both sides each) per register, up to four registers at a time.
    auto pair = [](float first, float second, float third, float fourth) {
        return _mm_setr_ps(first, second, third, fourth);
    };
    // One frame (left, right) from a into lanes 0 and 1, and one from b into lanes 2 and 3.
    auto load = [](const float* a, const float* b) {
        return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a)),
                            reinterpret_cast<const __m64*>(b));
    };
    for (; k + 2 <= count;) {
        // Up to four pairs per pass: with count 11, passes take 8 then 2 units, and the last one
        // goes through run().
        const int groups = (count - k) / 2 < 4 ? (count - k) / 2 : 4;
        BassBoost* u[8];
        float* out[8];
        __m128 b0[4], b1[4], b2[4], a1[4], a2[4], xa[4], xb[4], ya[4], yb[4];
        for (int g = 0; g < groups; ++g) {
            BassBoost& p = *(u[2 * g] = units[k + 2 * g]);
            BassBoost& q = *(u[2 * g + 1] = units[k + 2 * g + 1]);
            out[2 * g] = buffers[k + 2 * g], out[2 * g + 1] = buffers[k + 2 * g + 1];
            // Coefficients are duplicated into both side lanes of each unit; state lanes are [p
            // left, p right, q left, q right].
            b0[g] = pair(p.b0, p.b0, q.b0, q.b0), b1[g] = pair(p.b1, p.b1, q.b1, q.b1),
            b2[g] = pair(p.b2, p.b2, q.b2, q.b2);
            a1[g] = pair(p.a1, p.a1, q.a1, q.a1), a2[g] = pair(p.a2, p.a2, q.a2, q.a2);
            xa[g] = pair(p.x1[0], p.x1[1], q.x1[0], q.x1[1]), xb[g] = pair(p.x2[0], p.x2[1], q.x2[0], q.x2[1]);
            ya[g] = pair(p.y1[0], p.y1[1], q.y1[0], q.y1[1]), yb[g] = pair(p.y2[0], p.y2[1], q.y2[0], q.y2[1]);
        }
        // Frame by frame, each group's recursion advances one frame at a time.
        for (int f = 0; f < kBlockFrames; ++f) {
            for (int g = 0; g < groups; ++g) {
                const __m128 x = load(out[2 * g] + 2 * f, out[2 * g + 1] + 2 * f);
                __m128 y =
                    _mm_add_ps(_mm_add_ps(_mm_mul_ps(b0[g], x), _mm_mul_ps(b1[g], xa[g])), _mm_mul_ps(b2[g], xb[g]));
                y = _mm_sub_ps(_mm_sub_ps(y, _mm_mul_ps(a1[g], ya[g])), _mm_mul_ps(a2[g], yb[g]));
                xb[g] = xa[g], xa[g] = x, yb[g] = ya[g], ya[g] = y;
                // Lanes 0-1 go back to the first unit's frame, lanes 2-3 to the second's.
                _mm_storel_pi(reinterpret_cast<__m64*>(out[2 * g] + 2 * f), y);
                _mm_storeh_pi(reinterpret_cast<__m64*>(out[2 * g + 1] + 2 * f), y);
            }
        }
        for (int g = 0; g < groups; ++g) {
            alignas(16) float v[4][4];
            // State leaves through an aligned scratch array and is scattered back into each unit's
            // x1, x2, y1, y2.
            _mm_store_ps(v[0], xa[g]), _mm_store_ps(v[1], xb[g]), _mm_store_ps(v[2], ya[g]), _mm_store_ps(v[3], yb[g]);
            for (int h = 0; h < 2; ++h) {
                BassBoost& p = *u[2 * g + h];
                p.x1[0] = v[0][2 * h], p.x1[1] = v[0][2 * h + 1], p.x2[0] = v[1][2 * h], p.x2[1] = v[1][2 * h + 1];
                p.y1[0] = v[2][2 * h], p.y1[1] = v[2][2 * h + 1], p.y2[0] = v[3][2 * h], p.y2[1] = v[3][2 * h + 1];
            }
        }
        k += 2 * groups;
    }
#endif
    // Remaining units, and all of them without SSE2, go through run() on a whole block.
    for (; k < count; ++k) units[k]->run(buffers[k], kBlockFrames);
}

// ---------------------------------------------------------------------------------
// Chorus / delay

ChorusDelay::ChorusDelay(int lineLength)
    : left_(static_cast<std::size_t>(lineLength), 0.0f),
      right_(static_cast<std::size_t>(lineLength), 0.0f),
      mask_(static_cast<std::uint32_t>(lineLength - 1)),
      delayScale_(static_cast<float>(lineLength - 1 - 1023) / 128.0f) {}

void ChorusDelay::clear() {
    // Resets the write position and modulation phase along with both lines; settings stay.
    write_ = 0;
    lfoPhase_ = 0;
    std::fill(left_.begin(), left_.end(), 0.0f);
    std::fill(right_.begin(), right_.end(), 0.0f);
}

void ChorusDelay::setParameters(const float* p) {
    // wet = (p[0] - 64)/64 runs from -1 at 0 to 1 at 128, and dry = 1 - |wet|: p[0] = 96 gives wet
    // 0.5 and dry 0.5; p[0] = 64 gives wet 0, which makes both run entry points return at once.
    wet_ = (p[0] - 64.0f) / 64.0f;
    dry_ = 1.0f - std::fabs(wet_);
    // Same centred mapping, so values below 64 feed back inverted.
    feedback_ = (p[1] - 64.0f) / 64.0f;
    // delayScale_ maps 0..128 onto 0..lineLength - 1024, leaving room for up to 1023 samples of
    // modulation at p[5] = 128: with lineLength 4096 it is 24, and p[2] = 128 gives 3072.
    delayLeft_ = roundToInt(p[2] * delayScale_);
    delayRight_ = roundToInt(p[3] * delayScale_);
    lfoIncrement_ = roundToU32(exponentialScale(p[4]) * 1973915.5f);
    // The modulation swing in whole samples: the high word of triangle times depth_ stays below
    // depth_.
    depth_ = static_cast<std::uint32_t>(roundToInt(p[5] / 128.0f * 1023.0f));
    // The right side's LFO phase offset as a fraction of a full u32 cycle: p[6] = 96 gives a
    // quarter cycle (2^30), p[6] = 64 none.
    stereoOffset_ = roundToU32((p[6] - 64.0f) / 128.0f * 2147483648.0f) * 2u;
}

template <bool Send>
void ChorusDelay::run(const float* send, float* buffer, int frames) {
    // State in locals for the block, written back at the end.
    const std::uint32_t M = mask_;
    // The send form adds only the effect signal to the mix, so its dry part is zero.
    const float dry = Send ? 0.0f : dry_;
    std::uint32_t w = write_;
    std::uint32_t phase = lfoPhase_;
    float* lineL = left_.data();
    float* lineR = right_.data();
    // Reads a line at a delay moved by a triangle LFO, interpolating linearly between two
    // neighbouring samples.
    auto tap = [&](const float* line, std::uint32_t phi, int delay, std::uint32_t extra) {
        std::uint32_t u = phi << 1;
        // Folds phi into a triangle: u climbs from 0 toward 2^32 over the first half of the cycle,
        // and ~u falls back over the second.
        if (phi & 0x80000000u) u = ~u;
        const std::uint64_t product = static_cast<std::uint64_t>(u) * depth_;
        // The high word is whole samples of modulation (0 to depth_ - 1), the low word the
        // fraction.
        const std::uint32_t m = static_cast<std::uint32_t>(product >> 32);
        const std::uint32_t r = static_cast<std::uint32_t>(product);
        const std::uint32_t d = m + static_cast<std::uint32_t>(delay);
        // i lies d + extra frames behind the write position w, masked into the line, whose length
        // must be a power of two for the mask to wrap it.
        const std::uint32_t i = (w - d - extra) & M;
        // k runs from 1 at fraction 0 toward 0, sliding the read from line[i + 1] toward line[i]:
        // the delay is d + extra - 1 plus the fraction. With delay 100, extra 0, m 5 and fraction
        // one half, k is 0.5, halfway between 104 and 105 samples back.
        const float k = 1.0f - static_cast<float>(r) * (1.0f / 4294967296.0f);
        return line[i] + (line[(i + 1) & M] - line[i]) * k;
    };
    int f = 0;
#if defined(__SSE2__)
    // Four frames at a time when no frame of a group reads what an earlier frame of the
    // same group writes: every read then lies at least five frames back (and no more
    // than a whole line).
    const std::uint32_t length = M + 1u;
    const std::uint32_t deepest = depth_ + 1u;
    // The nearest reads are delayLeft_ - 1 frames back on the left and delayRight_ on the right
    // (one extra), so even frame 3 of a group reads before frame 0's write at w; the sums keep the
    // farthest reads within one line length.
    const bool fourAtOnce = delayLeft_ >= 5 && delayRight_ >= 4 &&
                            static_cast<std::uint32_t>(delayLeft_) + deepest <= length &&
                            static_cast<std::uint32_t>(delayRight_) + 1u + deepest <= length;
    if (fourAtOnce) {
        // Per-lane phase and write-position offsets of frames 0-3; the lane adds wrap like the
        // scalar u32 arithmetic.
        const __m128i steps = _mm_setr_epi32(0, static_cast<int>(lfoIncrement_), static_cast<int>(2u * lfoIncrement_),
                                             static_cast<int>(3u * lfoIncrement_));
        const __m128i frameSteps = _mm_setr_epi32(0, 1, 2, 3);
        const __m128i depth = _mm_set1_epi32(static_cast<int>(depth_));
        const __m128i mask = _mm_set1_epi32(static_cast<int>(M));
        const __m128 dryV = _mm_set1_ps(dry), wetV = _mm_set1_ps(wet_), feedbackV = _mm_set1_ps(feedback_);
        // The interpolated tap of four frames: the same integer and float steps as tap().
        auto tap4 = [&](const float* line, __m128i phi, __m128i wj, std::uint32_t delay) {
            __m128i u = _mm_slli_epi32(phi, 1);
            // The arithmetic shift spreads the top bit over the lane, so the xor inverts u exactly
            // where tap() takes ~u.
            u = _mm_xor_si128(u, _mm_srai_epi32(phi, 31));
            // 64-bit products u * depth: lanes 0 and 2, then 1 and 3.
            const __m128i even = _mm_mul_epu32(u, depth);
            const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(u, 32), depth);
            // Whole samples m (high words) and fraction r (low words), back in lane order.
            const __m128i m = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x0D), _mm_shuffle_epi32(odd, 0x0D));
            const __m128i r = _mm_unpacklo_epi32(_mm_shuffle_epi32(even, 0x08), _mm_shuffle_epi32(odd, 0x08));
            const __m128i d = _mm_add_epi32(m, _mm_set1_epi32(static_cast<int>(delay)));
            alignas(16) std::uint32_t index[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(index), _mm_and_si128(_mm_sub_epi32(wj, d), mask));
            const __m128 a = _mm_setr_ps(line[index[0]], line[index[1]], line[index[2]], line[index[3]]);
            const __m128 b = _mm_setr_ps(line[(index[0] + 1) & M], line[(index[1] + 1) & M], line[(index[2] + 1) & M],
                                         line[(index[3] + 1) & M]);
            // _mm_cvtepi32_ps reads lanes as signed, so r is converted as two 16-bit halves; both
            // halves and the high half times 65536 are exact, and the one rounding in the add
            // gives the same float as tap()'s cast.
            const __m128 rf = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_srli_epi32(r, 16)), _mm_set1_ps(65536.0f)),
                                         _mm_cvtepi32_ps(_mm_and_si128(r, _mm_set1_epi32(0xFFFF))));
            const __m128 k = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(rf, _mm_set1_ps(1.0f / 4294967296.0f)));
            return _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), k));
        };
        // Groups run only while their four writes at w..w + 3 do not wrap; at the first group that
        // would, the vector loop stops and the scalar loop finishes the block.
        for (; f + 4 <= frames && ((w + 3u) & M) == w + 3u; f += 4) {
            __m128 xL, xR;
            if (Send) {
                // The mono send feeds both sides.
                xL = xR = _mm_loadu_ps(send + f);
            } else {
                const __m128 p0 = _mm_loadu_ps(buffer + 2 * f), p1 = _mm_loadu_ps(buffer + 2 * f + 4);
                // 0x88 takes the even (left) samples of the two vectors, 0xDD the odd (right)
                // ones.
                xL = _mm_shuffle_ps(p0, p1, 0x88);
                xR = _mm_shuffle_ps(p0, p1, 0xDD);
            }
            const __m128i phases = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(phase)), steps);
            const __m128i wj = _mm_add_epi32(_mm_set1_epi32(static_cast<int>(w)), frameSteps);
            // Right side first, with the stereo phase offset and one frame of extra delay, as in
            // the scalar loop.
            const __m128 yR = tap4(lineR, _mm_add_epi32(phases, _mm_set1_epi32(static_cast<int>(stereoOffset_))), wj,
                                   static_cast<std::uint32_t>(delayRight_) + 1u);
            const __m128 yL = tap4(lineL, phases, wj, static_cast<std::uint32_t>(delayLeft_));
            const __m128 outR = _mm_add_ps(_mm_mul_ps(xR, dryV), _mm_mul_ps(yR, wetV));
            const __m128 outL = _mm_add_ps(_mm_mul_ps(xL, dryV), _mm_mul_ps(yL, wetV));
            // Each line takes its input plus the fed-back tap; all four taps were read before
            // these writes.
            _mm_storeu_ps(lineR + w, _mm_add_ps(xR, _mm_mul_ps(yR, feedbackV)));
            _mm_storeu_ps(lineL + w, _mm_add_ps(xL, _mm_mul_ps(yL, feedbackV)));
            // Re-interleaves the left and right outputs into frame order.
            const __m128 lo = _mm_unpacklo_ps(outL, outR), hi = _mm_unpackhi_ps(outL, outR);
            if (Send) {
                _mm_storeu_ps(buffer + 2 * f, _mm_add_ps(_mm_loadu_ps(buffer + 2 * f), lo));
                _mm_storeu_ps(buffer + 2 * f + 4, _mm_add_ps(_mm_loadu_ps(buffer + 2 * f + 4), hi));
            } else {
                _mm_storeu_ps(buffer + 2 * f, lo);
                _mm_storeu_ps(buffer + 2 * f + 4, hi);
            }
            phase += 4u * lfoIncrement_;
            w = (w + 4u) & M;
        }
    }
#endif
    for (; f < frames; ++f) {
        const float xL = Send ? send[f] : buffer[2 * f];
        const float xR = Send ? send[f] : buffer[2 * f + 1];
        // Each side reads its tap before overwriting line[w], so a tap that lands on w sees the
        // sample written a whole line earlier.
        const float yR = tap(lineR, phase + stereoOffset_, delayRight_, 1);
        const float outR = xR * dry + yR * wet_;
        lineR[w] = xR + yR * feedback_;
        const float yL = tap(lineL, phase, delayLeft_, 0);
        const float outL = xL * dry + yL * wet_;
        lineL[w] = xL + yL * feedback_;
        if (Send) {
            buffer[2 * f] += outL;
            buffer[2 * f + 1] += outR;
        } else {
            buffer[2 * f] = outL;
            buffer[2 * f + 1] = outR;
        }
        phase += lfoIncrement_;
        w = (w + 1) & M;
    }
    // Write position and phase carry over, so the modulation continues across blocks.
    write_ = w;
    lfoPhase_ = phase;
}

void ChorusDelay::runInPlace(float* buffer, int frames) {
    // Wet exactly 0 skips the effect: in place the buffer already equals the output (dry is 1),
    // and the lines and LFO are not advanced.
    if (wet_ == 0.0f) return;
    run<false>(nullptr, buffer, frames);
}

void ChorusDelay::runSend(const float* send, float* mix, int frames) {
    // With no wet part the send would add nothing to the mix; the line is left unfed.
    if (wet_ == 0.0f) return;
    run<true>(send, mix, frames);
}

// ---------------------------------------------------------------------------------
// Compressor

Compressor::Compressor(int lineLength)
    : delayLength_(lineLength), delay_(2 * static_cast<std::size_t>(lineLength), 0.0f) {
    // Each side's RMS window holds kRmsLength squares, indexed with kRmsLength - 1 as a mask;
    // delay_ holds lineLength interleaved frames.
    rms_[0].assign(kRmsLength, 0.0f);
    rms_[1].assign(kRmsLength, 0.0f);
}

void Compressor::reset() {
    // Off after reset; lastMode_ -1 matches no mode, so the next setParameters clears the
    // detectors.
    mode_ = kCompressorOff | kCompressorRms;
    lastMode_ = -1;
    peak_[0] = peak_[1] = 0.0f;
    rmsSum_[0] = rmsSum_[1] = 0.0f;
    gain_[0] = gain_[1] = 1.0f;
    rmsIndex_ = 0;
    delayIndex_ = 0;
    std::fill(rms_[0].begin(), rms_[0].end(), 0.0f);
    std::fill(rms_[1].begin(), rms_[1].end(), 0.0f);
    std::fill(delay_.begin(), delay_.end(), 0.0f);
}

void Compressor::setParameters(const float* p) {
    // Mode 0 wraps to the off bit; stereo adds the per-side bit.
    mode_ = ((roundToInt(p[0]) - 1) & (kCompressorOff | kCompressorRms)) + kCompressorPerSide * roundToInt(p[1]);
    // Look-ahead in frames, p[3] times 44.1 (p[3] = 10 gives 441), clamped so that back =
    // lookAhead_ + 1 stays below the line length.
    lookAhead_ = std::min(delayLength_ - 2, std::max(0, roundToInt(p[3] * 44.1f)));
    // Levels are divided by threshold_ throughout, so a level of 1 means the threshold.
    threshold_ = 8.0f * exponentialScale(p[4]);
    // The look-ahead line stores input divided by threshold_; with p[2] = 0 makeup starts at
    // threshold_, undoing that division, otherwise at 1, leaving output scaled by 1/threshold_.
    // p[7] multiplies by 2^((p[7] - 64)/16): 80 doubles, 48 halves.
    makeup_ = (roundToInt(p[2]) != 0 ? 1.0f : threshold_) * exp2Float((p[7] - 64.0f) / 16.0f);
    ratio_ = p[5] / 128.0f;
    // Per-frame smoothing steps: 0 gives 1 (the gain jumps to its target), attack at p[6] = 128
    // gives 2^-12 and release at p[8] = 128 gives 2^-16.
    attack_ = exp2Float(-12.0f * p[6] / 128.0f);
    release_ = exp2Float(-16.0f * p[8] / 128.0f);
    // Peak and RMS state mean different things, so a mode change restarts the detectors and
    // smoothed gains; updates that keep the mode keep them.
    if (mode_ != lastMode_) {
        lastMode_ = mode_;
        peak_[0] = peak_[1] = 0.0f;
        rmsSum_[0] = rmsSum_[1] = 0.0f;
        std::fill(rms_[0].begin(), rms_[0].end(), 0.0f);
        std::fill(rms_[1].begin(), rms_[1].end(), 0.0f);
        gain_[0] = gain_[1] = 1.0f;
    }
}

void Compressor::run(float* buffer, int frames) {
    for (int done = 0; done < frames; done += kBlockFrames) {
        // prepare and runGains work on chunks of at most kBlockFrames frames, as prepareMany does
        // per block.
        const int n = frames - done < kBlockFrames ? frames - done : kBlockFrames;
        // runGains takes arrays of compressors and buffers; a one-element batch runs the scalar
        // path.
        Compressor* self = this;
        float* part = buffer + 2 * done;
        // An off compressor leaves the chunk untouched and its look-ahead line unadvanced.
        if (prepare(part, n)) runGains(&self, &part, 1, n);
    }
}

bool Compressor::prepare(const float* buffer, int frames) {
    if (!isOn()) return false;
    // Order matters: measuring fills target_ with levels, finish turns them into gains and fills
    // delayed_, and runGains applies them.
    measureAlone(buffer, frames);
    finish(buffer, frames);
    return true;
}

void Compressor::measureAlone(const float* buffer, int frames) {
    // Dispatches on the two mode bits to the matching detector instantiation.
    switch (mode_ & (kCompressorPerSide | kCompressorRms)) {
        case 0:
            measure<false, false>(buffer, frames);
            break;
        case kCompressorRms:
            measure<false, true>(buffer, frames);
            break;
        case kCompressorPerSide:
            measure<true, false>(buffer, frames);
            break;
        default:
            measure<true, true>(buffer, frames);
            break;
    }
}

void Compressor::prepareMany(Compressor* const* compressors, const float* const* buffers, int count) {
    // Peak and RMS detectors apart, each kind side by side.
    Compressor* kinds[2][kMaxBatch] = {};
    const float* kindBuffers[2][kMaxBatch] = {};
    int kindCount[2] = {0, 0};
    for (int k = 0; k < count; ++k) {
        const int rms = (compressors[k]->mode_ & kCompressorRms) != 0 ? 1 : 0;
        // Each kind batches at most kMaxBatch compressors; extra ones are measured alone at once,
        // which touches only their own state.
        if (kindCount[rms] == kMaxBatch) {
            compressors[k]->measureAlone(buffers[k], kBlockFrames);
            continue;
        }
        kinds[rms][kindCount[rms]] = compressors[k];
        kindBuffers[rms][kindCount[rms]++] = buffers[k];
    }
    // A kind with a count of zero does nothing in measureMany.
    measureMany<false>(kinds[0], kindBuffers[0], kindCount[0]);
    measureMany<true>(kinds[1], kindBuffers[1], kindCount[1]);
    // finish runs for every compressor, in the given order, after all levels are in.
    for (int k = 0; k < count; ++k) compressors[k]->finish(buffers[k], kBlockFrames);
}

// The level detectors of several compressors of one kind over a whole block, two per
// register (both sides each), up to four registers at a time. The mid-signal detectors
// run the same on both of their lanes; each lane computes what measure() computes.
template <bool Rms>
void Compressor::measureMany(Compressor* const* compressors, const float* const* buffers, int count) {
    int k = 0;
#if defined(__SSE2__)
    constexpr std::uint32_t kRmsMask = kRmsLength - 1;
    auto load = [](const float* a, const float* b) {
        return _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a)),
                            reinterpret_cast<const __m64*>(b));
    };
    for (; k + 2 <= count;) {
        const int groups = (count - k) / 2 < 4 ? (count - k) / 2 : 4;
        Compressor* c[8];
        const float* in[8];
        __m128 perSide[4], invT[4], state[4];
        float* ring[8][2];
        std::uint32_t index[8];
        for (int g = 0; g < groups; ++g) {
            alignas(16) float side[4], inv[4], st[4];
            for (int h = 0; h < 2; ++h) {
                Compressor& x = *(c[2 * g + h] = compressors[k + 2 * g + h]);
                in[2 * g + h] = buffers[k + 2 * g + h];
                const bool both = (x.mode_ & kCompressorPerSide) != 0;
                // Per-side compressors use each lane's own sample; mid-signal ones get a zero mask
                // and use (left + right)/2 in both lanes.
                side[2 * h] = side[2 * h + 1] = both ? -1.0f : 0.0f;
                inv[2 * h] = inv[2 * h + 1] = 1.0f / x.threshold_;
                const float* s = Rms ? x.rmsSum_ : x.peak_;
                st[2 * h] = s[0];
                // A mid-signal compressor's two lanes start from side 0's state and share side 0's
                // ring, so they compute identical values; only lane 0 is written back.
                st[2 * h + 1] = both ? s[1] : s[0];
                ring[2 * g + h][0] = x.rms_[0].data();
                ring[2 * g + h][1] = both ? x.rms_[1].data() : x.rms_[0].data();
                index[2 * g + h] = x.rmsIndex_;
            }
            // -1 < 0 turns the per-side flags into all-ones lane masks.
            perSide[g] = _mm_cmplt_ps(_mm_load_ps(side), _mm_setzero_ps());
            invT[g] = _mm_load_ps(inv);
            state[g] = _mm_load_ps(st);
        }
        for (int f = 0; f < kBlockFrames; ++f) {
            for (int g = 0; g < groups; ++g) {
                const __m128 x = load(in[2 * g] + 2 * f, in[2 * g + 1] + 2 * f);
                const __m128 mid =
                    _mm_div_ps(_mm_add_ps(x, _mm_shuffle_ps(x, x, _MM_SHUFFLE(2, 3, 0, 1))), _mm_set1_ps(2.0f));
                const __m128 v = _mm_or_ps(_mm_and_ps(perSide[g], x), _mm_andnot_ps(perSide[g], mid));
                __m128 level;
                if (Rms) {
                    const __m128 square = _mm_mul_ps(v, v);
                    const std::uint32_t ia = index[2 * g], ib = index[2 * g + 1];
                    float** ra = ring[2 * g];
                    float** rb = ring[2 * g + 1];
                    // The square leaving each lane's window, read before the new square takes its
                    // slot.
                    const __m128 leaving = _mm_setr_ps(ra[0][ia], ra[1][ia], rb[0][ib], rb[1][ib]);
                    state[g] = _mm_add_ps(_mm_sub_ps(state[g], leaving), square);
                    alignas(16) float sq[4];
                    _mm_store_ps(sq, square);
                    // A mid-signal compressor's two lanes store the same square into the same
                    // slot.
                    ra[0][ia] = sq[0], ra[1][ia] = sq[1], rb[0][ib] = sq[2], rb[1][ib] = sq[3];
                    // Local ring positions step per frame; each compressor's own rmsIndex_ is
                    // advanced by the whole block afterwards.
                    index[2 * g] = (ia + 1) & kRmsMask;
                    index[2 * g + 1] = (ib + 1) & kRmsMask;
                    level = state[g];  // the root is taken later, off the running sum's chain
                } else {
                    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
                    // Peak hold decaying by 0.9998 per frame; _mm_max_ps takes its first operand
                    // only when it is greater, as larger() does, so NaN inputs are handled alike
                    // too.
                    state[g] = _mm_max_ps(magnitude, _mm_mul_ps(state[g], _mm_set1_ps(0.9998f)));
                    level = _mm_mul_ps(state[g], invT[g]);
                }
                _mm_storel_pi(reinterpret_cast<__m64*>(c[2 * g]->target_ + 2 * f), level);
                _mm_storeh_pi(reinterpret_cast<__m64*>(c[2 * g + 1]->target_ + 2 * f), level);
            }
        }
        for (int g = 0; g < groups; ++g) {
            alignas(16) float st[4];
            _mm_store_ps(st, state[g]);
            for (int h = 0; h < 2; ++h) {
                Compressor& x = *c[2 * g + h];
                float* s = Rms ? x.rmsSum_ : x.peak_;
                s[0] = st[2 * h];
                if (x.mode_ & kCompressorPerSide) s[1] = st[2 * h + 1];
                // Adding kBlockFrames modulo the ring length lands where kBlockFrames single steps
                // would.
                x.rmsIndex_ = (x.rmsIndex_ + static_cast<std::uint32_t>(kBlockFrames)) & kRmsMask;
            }
        }
        k += 2 * groups;
    }
#endif
    for (; k < count; ++k) compressors[k]->measureAlone(buffers[k], kBlockFrames);
}

void Compressor::finish(const float* buffer, int frames) {
    if (mode_ & kCompressorRms) {
        // Rounding can leave the running sum a hair below zero after silence.
        const float rmsScale = 0.01104854f * (1.0f / threshold_);
        for (int i = 0; i < 2 * frames; ++i) target_[i] = std::sqrt(std::max(0.0f, target_[i])) * rmsScale;
    }
    // The gain each level asks for.
    const float ratio = ratio_;
    // Levels below 1 ask for no reduction; from 1 up the gain is 1/(1 + (level - 1)*ratio): level
    // 3 with ratio 0.5 gives 0.5, ratio 1 gives 1/level (output held at the threshold), ratio 0
    // gives 1.
    int i = 0;
#if defined(__SSE2__)
    // Four at a time without a branch: the quotient is computed everywhere and kept
    // where the level is at least 1.
    const __m128 one = _mm_set1_ps(1.0f);
    for (; i + 4 <= 2 * frames; i += 4) {
        const __m128 level = _mm_load_ps(target_ + i);
        const __m128 reduced = _mm_div_ps(one, _mm_add_ps(one, _mm_mul_ps(_mm_sub_ps(level, one), _mm_set1_ps(ratio))));
        // Lanes with a level below 1 take exactly 1, as the scalar loop does.
        const __m128 quiet = _mm_cmplt_ps(level, one);
        _mm_store_ps(target_ + i, _mm_or_ps(_mm_and_ps(quiet, one), _mm_andnot_ps(quiet, reduced)));
    }
#endif
    for (; i < 2 * frames; ++i) {
        const float level = target_[i];
        target_[i] = level < 1.0f ? 1.0f : 1.0f / (1.0f + (level - 1.0f) * ratio);
    }
    // The look-ahead line returns what it took n + 1 frames ago.
    const float invT = 1.0f / threshold_;
    const float makeup = makeup_;
    const std::uint32_t lineMask = static_cast<std::uint32_t>(delayLength_ - 1);
    float* delay = delay_.data();
    std::uint32_t w = delayIndex_;
    // back frames of delay; with no look-ahead the output still trails the input by one frame.
    const std::uint32_t back = static_cast<std::uint32_t>(lookAhead_) + 1u;
    // Fast path when this block's reads (the back frames before w) and writes (frames from w on)
    // cannot meet within the line.
    if (back + static_cast<std::uint32_t>(frames) <= static_cast<std::uint32_t>(delayLength_)) {
        // Frames up to `back` come from the line, the later ones from this block's own
        // input, which the line would only have handed back unchanged.
        const int fromLine = static_cast<std::uint32_t>(frames) < back ? frames : static_cast<int>(back);
        // Line reads and writes in at most two straight runs each (before and after the
        // wrap), which the compiler turns into vector loops.
        const int length = delayLength_;
        const auto scaleRun = [](float* to, const float* from, int count, float scale) {
            for (int j = 0; j < count; ++j) to[j] = from[j] * scale;
        };
        // With back 3 and 64 frames: frames 0-2 come from the line, 3-63 from input frames 0-60;
        // the reads start 3 frames before w and split where they pass the line's end.
        const int readStart = static_cast<int>((w - back) & lineMask);
        const int readFirst = std::min(fromLine, length - readStart);
        scaleRun(delayed_, delay + 2 * readStart, 2 * readFirst, makeup);
        scaleRun(delayed_ + 2 * readFirst, delay, 2 * (fromLine - readFirst), makeup);
        const int lag = 2 * static_cast<int>(back);
        // Divides by the threshold and applies makeup in the same order as storing into the line
        // and reading back, so both paths give the same values.
        for (int j = 2 * fromLine; j < 2 * frames; ++j) delayed_[j] = (buffer[j - lag] * invT) * makeup;
        const int writeStart = static_cast<int>(w & lineMask);
        const int writeFirst = std::min(frames, length - writeStart);
        // After the reads, this block's input divided by threshold_ enters the line at w, again
        // split at the wrap.
        scaleRun(delay + 2 * writeStart, buffer, 2 * writeFirst, invT);
        scaleRun(delay, buffer + 2 * writeFirst, 2 * (frames - writeFirst), invT);
        delayIndex_ = (w + static_cast<std::uint32_t>(frames)) & lineMask;
        return;
    }
    // Frame by frame, each read before the frame's own write, so back = 1 returns the previous
    // frame.
    for (int f = 0; f < frames; ++f) {
        const std::uint32_t r = (w - back) & lineMask;
        delayed_[2 * f] = delay[2 * r] * makeup;
        delayed_[2 * f + 1] = delay[2 * r + 1] * makeup;
        delay[2 * w] = buffer[2 * f] * invT;
        delay[2 * w + 1] = buffer[2 * f + 1] * invT;
        w = (w + 1) & lineMask;
    }
    delayIndex_ = w;
}

// Levels per frame and side into target_ (the mid-signal detectors give both sides the
// same level).
template <bool PerSide, bool Rms>
void Compressor::measure(const float* buffer, int frames) {
    const float invT = 1.0f / threshold_;
    constexpr std::uint32_t kRmsMask = kRmsLength - 1;
    constexpr int kSides = PerSide ? 2 : 1;
    // State in locals; mid-signal detectors (kSides 1) leave peak_[1], rmsSum_[1] and rms_[1]
    // unused and write them back unchanged.
    float peak[2] = {peak_[0], peak_[1]};
    float sum[2] = {rmsSum_[0], rmsSum_[1]};
    float* ring[2] = {rms_[0].data(), rms_[1].data()};
    std::uint32_t index = rmsIndex_;
    for (int f = 0; f < frames; ++f) {
        float level[2];
        for (int s = 0; s < kSides; ++s) {
            // Mid-signal detectors use the average of the two sides.
            const float v = PerSide ? buffer[2 * f + s] : (buffer[2 * f] + buffer[2 * f + 1]) / 2.0f;
            if (Rms) {
                const float square = v * v;
                // Running sum over the last kRmsLength squares: the slot's old square leaves, the
                // new one enters and replaces it.
                sum[s] -= ring[s][index];
                sum[s] += square;
                ring[s][index] = square;
                level[s] = sum[s];  // the root is taken below, off the running sum's chain
            } else {
                // The peak decays by 0.9998 per frame unless the new magnitude is larger; level is
                // relative to threshold_.
                peak[s] = larger(std::fabs(v), peak[s] * 0.9998f);
                level[s] = peak[s] * invT;
            }
        }
        target_[2 * f] = level[0];
        target_[2 * f + 1] = PerSide ? level[1] : level[0];
        // One ring position per frame, shared by both sides.
        index = (index + 1) & kRmsMask;
    }
    rmsIndex_ = index;
    peak_[0] = peak[0], peak_[1] = peak[1];
    rmsSum_[0] = sum[0], rmsSum_[1] = sum[1];
}

void Compressor::runGainsScalar(Compressor& k, float* buffer, int frames) {
    float gain[2] = {k.gain_[0], k.gain_[1]};
    for (int f = 0; f < frames; ++f) {
        for (int s = 0; s < 2; ++s) {
            const float target = k.target_[2 * f + s];
            // A target at or above the gain (gain recovering) uses release_, a lower one attack_:
            // gain 1, target 0.5 and attack_ 0.5 give 0.75.
            const float c = target >= gain[s] ? k.release_ : k.attack_;
            gain[s] += (target - gain[s]) * c;
            // Output is the look-ahead signal, already scaled by makeup, times the smoothed gain.
            buffer[2 * f + s] = k.delayed_[2 * f + s] * gain[s];
        }
    }
    k.gain_[0] = gain[0], k.gain_[1] = gain[1];
}

void Compressor::runGains(Compressor* const* compressors, float* const* buffers, int count, int frames) {
#if defined(__SSE2__)
    // Two compressors (both sides each) per register, up to four registers at a time.
    int k = 0;
    // After four full groups k steps by 8; a pass with fewer groups takes 2*groups compressors and
    // ends the loop, leaving at most one for the scalar loop.
    for (; k + 2 <= count; k += 8) {
        const int groups = (count - k) / 2 < 4 ? (count - k) / 2 : 4;
        Compressor* c[8];
        float* out[8];
        __m128 gain[4], release[4], attack[4];
        for (int g = 0; g < groups; ++g) {
            c[2 * g] = compressors[k + 2 * g], c[2 * g + 1] = compressors[k + 2 * g + 1];
            out[2 * g] = buffers[k + 2 * g], out[2 * g + 1] = buffers[k + 2 * g + 1];
            const Compressor& a = *c[2 * g];
            const Compressor& b = *c[2 * g + 1];
            gain[g] = _mm_setr_ps(a.gain_[0], a.gain_[1], b.gain_[0], b.gain_[1]);
            release[g] = _mm_setr_ps(a.release_, a.release_, b.release_, b.release_);
            attack[g] = _mm_setr_ps(a.attack_, a.attack_, b.attack_, b.attack_);
        }
        for (int f = 0; f < frames; ++f) {
            for (int g = 0; g < groups; ++g) {
                const Compressor& a = *c[2 * g];
                const Compressor& b = *c[2 * g + 1];
                const __m128 target =
                    _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a.target_ + 2 * f)),
                                 reinterpret_cast<const __m64*>(b.target_ + 2 * f));
                const __m128 delayed =
                    _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(a.delayed_ + 2 * f)),
                                 reinterpret_cast<const __m64*>(b.delayed_ + 2 * f));
                // cmpge matches the scalar >=, so ties take release_ in both paths.
                const __m128 rising = _mm_cmpge_ps(target, gain[g]);
                const __m128 coefficient = _mm_or_ps(_mm_and_ps(rising, release[g]), _mm_andnot_ps(rising, attack[g]));
                gain[g] = _mm_add_ps(gain[g], _mm_mul_ps(_mm_sub_ps(target, gain[g]), coefficient));
                const __m128 y = _mm_mul_ps(delayed, gain[g]);
                _mm_storel_pi(reinterpret_cast<__m64*>(out[2 * g] + 2 * f), y);
                _mm_storeh_pi(reinterpret_cast<__m64*>(out[2 * g + 1] + 2 * f), y);
            }
        }
        for (int g = 0; g < groups; ++g) {
            alignas(16) float v[4];
            _mm_store_ps(v, gain[g]);
            c[2 * g]->gain_[0] = v[0], c[2 * g]->gain_[1] = v[1];
            c[2 * g + 1]->gain_[0] = v[2], c[2 * g + 1]->gain_[1] = v[3];
        }
        if (groups < 4) {
            k += 2 * groups;
            break;
        }
    }
    for (; k < count; ++k) runGainsScalar(*compressors[k], buffers[k], frames);
#else
    for (int k = 0; k < count; ++k) runGainsScalar(*compressors[k], buffers[k], frames);
#endif
}

// ---------------------------------------------------------------------------------
// Reverb

const int Reverb::kCombLengths[2][4] = {{1309, 1635, 1811, 1926}, {1327, 1631, 1833, 1901}};
// Per side four comb lengths and two allpass lengths; the sides differ slightly, and every length
// exceeds four samples, which runBothSides relies on.
const int Reverb::kAllpassLengths[2][2] = {{220, 74}, {205, 77}};

Reverb::Reverb() {
    for (int s = 0; s < 2; ++s) {
        for (int j = 0; j < 4; ++j) combs_[s][j].data.assign(static_cast<std::size_t>(kCombLengths[s][j]), 0.0f);
        for (int j = 0; j < 2; ++j) allpasses_[s][j].data.assign(static_cast<std::size_t>(kAllpassLengths[s][j]), 0.0f);
    }
}

// clear(false) empties lines and filter states but keeps coefficients; clear(true) also zeros
// them, so the reverb stays silent until setParameters.
void Reverb::clear(bool coefficients) {
    for (int s = 0; s < 2; ++s) {
        for (Line& l : combs_[s]) {
            std::fill(l.data.begin(), l.data.end(), 0.0f);
            l.index = 0;
        }
        for (Line& l : allpasses_[s]) {
            std::fill(l.data.begin(), l.data.end(), 0.0f);
            l.index = 0;
        }
        for (float& st : combState_[s]) st = 0.0f;
        lowCut_[s] = 0.0f;
    }
    if (coefficients) {
        for (float& g : combGain_) g = 0.0f;
        allpassGain_[0] = allpassGain_[1] = 0.0f;
        damping_ = lowCutCoefficient_ = inputGain_ = 0.0f;
    }
}

void Reverb::setParameters(const float* p) {
    static const float kBase[6] = {0.96638459f, 0.95818639f, 0.95378393f, 0.95093316f, 0.99426007f, 0.99804473f};
    // g = (p[0] + 1)/64 and G = g*g, and each gain is its base to the power G: p[0] = 63 gives G =
    // 1 (the bases themselves), p[0] = 127 gives G = 4, lower gains and a faster decay.
    const float g = (p[0] + 1.0f) / 64.0f;
    const float G = g * g;
    for (int j = 0; j < 4; ++j) combGain_[j] = powFloat(kBase[j], G);
    allpassGain_[0] = powFloat(kBase[4], G);
    allpassGain_[1] = powFloat(kBase[5], G);
    // Step of each comb's one-pole smoothing: 1 passes the comb input unsmoothed, smaller values
    // smooth more.
    damping_ = p[1] / 128.0f;
    const float lc = p[2] / 128.0f;
    // lc to the fourth power: p[2] = 64 gives 0.0625, the step of the low-cut follower whose
    // output is subtracted.
    lowCutCoefficient_ = (lc * lc) * (lc * lc);
    inputGain_ = p[3] / 128.0f;
}

namespace {
// The reverb asks after each block whether any of its arithmetic underflowed. On x86
// every float operation it does sets the sticky underflow flag of the SSE status
// register, which is read and cleared directly here: the C library's fenv calls also
// save and restore the whole x87 environment, which costs more than the flag is worth.
#if defined(__SSE2__)
inline void clearUnderflowFlag() { _mm_setcsr(_mm_getcsr() & ~static_cast<unsigned>(_MM_EXCEPT_UNDERFLOW)); }
inline bool underflowFlagSet() { return (_mm_getcsr() & _MM_EXCEPT_UNDERFLOW) != 0; }
#else
inline void clearUnderflowFlag() { std::feclearexcept(FE_UNDERFLOW); }
inline bool underflowFlagSet() { return std::fetestexcept(FE_UNDERFLOW) != 0; }
#endif
}  // namespace

void Reverb::run(const float* send, float* mix, int frames) {
    // Cleared first so that only this block's arithmetic can set the flag.
    clearUnderflowFlag();
#if defined(__SSE2__)
    runBothSides(send, mix, frames);
#else
    for (int s = 0; s < 2; ++s) runSide(s, send, mix, frames);
#endif
    // A tail that has decayed into the denormal range is inaudible and would slow
    // every following sample: drop it.
    if (underflowFlagSet()) clear(false);
}

#if defined(__SSE2__)
namespace {
// A run of kCount (1 to 4) consecutive samples of a line or a buffer as one vector; the
// lanes past kCount read as zero and are not written back.
template <int kCount>
inline __m128 loadRun(const float* p) {
    if (kCount == 4) return _mm_loadu_ps(p);
    // Zero-filled so lanes past kCount hold zero, which the lane code relies on.
    alignas(16) float t[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < kCount; ++i) t[i] = p[i];
    return _mm_load_ps(t);
}
template <int kCount>
inline void storeRun(float* p, __m128 v) {
    if (kCount == 4) {
        _mm_storeu_ps(p, v);
        return;
    }
    alignas(16) float t[4];
    _mm_store_ps(t, v);
    for (int i = 0; i < kCount; ++i) p[i] = t[i];
}

// The reverb's state and coefficients as vectors while a block runs.
struct ReverbLanes {
    __m128 state[2];  // the four combs' smoothing states of each side
    __m128 lowCut;    // left and right in lanes 0 and 1
    __m128 combGain[4], allpassGain[2], damping, lowCutCoefficient, inputGain;

    // kCount consecutive samples: `line[s][j]` points at the sample of the first one in
    // comb j (0-3) or allpass j - 4 (4, 5) of side s.
    template <int kCount>
    void run(float* const line[2][6], const float* send, float* mix) {
        const __m128 zero = _mm_setzero_ps();
        // The scaled send of up to four consecutive samples.
        const __m128 x = _mm_mul_ps(loadRun<kCount>(send), inputGain);
        __m128 acc[2];
        for (int s = 0; s < 2; ++s) {
            // The comb inputs of the samples, one vector per comb, turned into one vector
            // per sample holding the four combs.
            __m128 c0 = _mm_add_ps(_mm_mul_ps(combGain[0], loadRun<kCount>(line[s][0])), x);
            // Odd combs subtract the input, even ones add it, as in runSide.
            __m128 c1 = _mm_sub_ps(_mm_mul_ps(combGain[1], loadRun<kCount>(line[s][1])), x);
            __m128 c2 = _mm_add_ps(_mm_mul_ps(combGain[2], loadRun<kCount>(line[s][2])), x);
            __m128 c3 = _mm_sub_ps(_mm_mul_ps(combGain[3], loadRun<kCount>(line[s][3])), x);
            // After the transpose c0-c3 each hold one sample's four comb inputs, so the smoothing
            // below steps sample by sample with the four combs as lanes.
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            __m128 st = state[s];
            st = _mm_add_ps(st, _mm_mul_ps(_mm_sub_ps(c0, st), damping));
            c0 = st;
            if (kCount > 1) st = _mm_add_ps(st, _mm_mul_ps(_mm_sub_ps(c1, st), damping));
            // Missing samples of a short run stay zero, so they add nothing to the sums and the
            // stores skip them.
            c1 = kCount > 1 ? st : zero;
            if (kCount > 2) st = _mm_add_ps(st, _mm_mul_ps(_mm_sub_ps(c2, st), damping));
            c2 = kCount > 2 ? st : zero;
            if (kCount > 3) st = _mm_add_ps(st, _mm_mul_ps(_mm_sub_ps(c3, st), damping));
            c3 = kCount > 3 ? st : zero;
            state[s] = st;
            // Transposed back to one vector per comb, holding the smoothed values of the samples,
            // which the lines store and which are summed per sample.
            _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
            storeRun<kCount>(line[s][0], c0);
            storeRun<kCount>(line[s][1], c1);
            storeRun<kCount>(line[s][2], c2);
            storeRun<kCount>(line[s][3], c3);
            // Sum of the four combs per sample in runSide's order: ((c0 + c1) + c2) + c3.
            __m128 a = _mm_add_ps(_mm_add_ps(_mm_add_ps(c0, c1), c2), c3);
            for (int j = 0; j < 2; ++j) {
                const __m128 b = loadRun<kCount>(line[s][4 + j]);
                // Allpass: the line gets acc + g*b, and the output is b - g*v; each allpass reads
                // its slots before overwriting them.
                const __m128 v = _mm_add_ps(a, _mm_mul_ps(allpassGain[j], b));
                storeRun<kCount>(line[s][4 + j], v);
                a = _mm_sub_ps(b, _mm_mul_ps(allpassGain[j], v));
            }
            acc[s] = a;
        }
        // The low cuts, sample by sample, each sample's left and right as lanes 0 and 1.
        const __m128 pairs[2] = {_mm_unpacklo_ps(acc[0], acc[1]), _mm_unpackhi_ps(acc[0], acc[1])};
        __m128 out[4];
        for (int i = 0; i < kCount; ++i) {
            // Even samples come from the low half of a pair vector, odd ones from its high half,
            // moved into lanes 0-1 with lanes 2-3 zero.
            const __m128 a = (i & 1) ? _mm_movehl_ps(zero, pairs[i >> 1]) : _mm_movelh_ps(pairs[i >> 1], zero);
            // The low-cut follower steps once per sample; its lanes 2-3 stay zero because both
            // inputs are zero there.
            lowCut = _mm_add_ps(lowCut, _mm_mul_ps(_mm_sub_ps(a, lowCut), lowCutCoefficient));
            out[i] = _mm_sub_ps(a, lowCut);
        }
        if (kCount == 4) {
            // Pairs of [L, R] outputs join into [L0, R0, L1, R1] and are added to the interleaved
            // mix.
            _mm_storeu_ps(mix, _mm_add_ps(_mm_loadu_ps(mix), _mm_movelh_ps(out[0], out[1])));
            _mm_storeu_ps(mix + 4, _mm_add_ps(_mm_loadu_ps(mix + 4), _mm_movelh_ps(out[2], out[3])));
        } else {
            for (int i = 0; i < kCount; ++i) {
                // Short runs add each frame's two outputs through a 64-bit load and store.
                __m64* pair = reinterpret_cast<__m64*>(mix + 2 * i);
                _mm_storel_pi(pair, _mm_add_ps(_mm_loadl_pi(zero, pair), out[i]));
            }
        }
    }
};
}  // namespace

// Four samples at a time. Every comb and allpass line is longer than four samples, so
// four consecutive samples read nothing that they write: the comb inputs, the allpasses
// and the mix take four samples per vector, and only the combs' smoothing and the low
// cuts step sample by sample (the four combs of a side as the lanes of one vector, the
// two low cuts as two lanes). Every value goes through the operations of runSide in the
// same order, and lanes that hold no sample hold zero (which never raises the
// underflow flag), so the result is the same bits. The block is cut where a line
// wraps, so that each run reads and writes consecutive samples.
void Reverb::runBothSides(const float* send, float* mix, int frames) {
    ReverbLanes r;
    r.state[0] = _mm_loadu_ps(combState_[0]);
    r.state[1] = _mm_loadu_ps(combState_[1]);
    // Low-cut state as [left, right, 0, 0]; _mm_set_ss zeros the upper lanes.
    r.lowCut = _mm_unpacklo_ps(_mm_set_ss(lowCut_[0]), _mm_set_ss(lowCut_[1]));
    for (int j = 0; j < 4; ++j) r.combGain[j] = _mm_set1_ps(combGain_[j]);
    for (int j = 0; j < 2; ++j) r.allpassGain[j] = _mm_set1_ps(allpassGain_[j]);
    r.damping = _mm_set1_ps(damping_);
    r.lowCutCoefficient = _mm_set1_ps(lowCutCoefficient_);
    r.inputGain = _mm_set1_ps(inputGain_);

    Line* lines[2][6];
    for (int s = 0; s < 2; ++s) {
        for (int j = 0; j < 4; ++j) lines[s][j] = &combs_[s][j];
        lines[s][4] = &allpasses_[s][0];
        lines[s][5] = &allpasses_[s][1];
    }
    for (int f = 0; f < frames;) {
        // Frames until the first line wraps (or the block ends).
        std::uint32_t run = static_cast<std::uint32_t>(frames - f);
        float* at[2][6];
        for (int s = 0; s < 2; ++s) {
            for (int j = 0; j < 6; ++j) {
                Line& l = *lines[s][j];
                // A comb at index 1300 of its 1309 samples limits the run to 9 frames, handled as
                // two groups of four and one single sample.
                run = std::min(run, static_cast<std::uint32_t>(l.data.size()) - l.index);
                at[s][j] = l.data.data() + l.index;
            }
        }
        const int n = static_cast<int>(run);
        int g = 0;
        for (; g + 4 <= n; g += 4) {
            r.run<4>(at, send + f + g, mix + 2 * (f + g));
            // Every line pointer moves on by the four samples just processed.
            for (auto& side : at)
                for (float*& p : side) p += 4;
        }
        // The one to three samples left use the shorter variants.
        switch (n - g) {
            case 3:
                r.run<3>(at, send + f + g, mix + 2 * (f + g));
                break;
            case 2:
                r.run<2>(at, send + f + g, mix + 2 * (f + g));
                break;
            case 1:
                r.run<1>(at, send + f + g, mix + 2 * (f + g));
                break;
            default:
                break;
        }
        for (auto& side : lines) {
            for (Line* l : side) {
                l->index += run;
                // Lines that reached their end wrap to 0; the run length keeps any from going past
                // it.
                if (l->index == l->data.size()) l->index = 0;
            }
        }
        f += n;
    }
    _mm_storeu_ps(combState_[0], r.state[0]);
    _mm_storeu_ps(combState_[1], r.state[1]);
    alignas(16) float v[4];
    _mm_store_ps(v, r.lowCut);
    lowCut_[0] = v[0];
    lowCut_[1] = v[1];
}
#endif

// One side, sample by sample: the reference form of the reverb.
void Reverb::runSide(int s, const float* send, float* mix, int frames) {
    float* lines[4];
    std::uint32_t idx[4], len[4];
    for (int j = 0; j < 4; ++j) {
        lines[j] = combs_[s][j].data.data();
        idx[j] = combs_[s][j].index;
        len[j] = static_cast<std::uint32_t>(combs_[s][j].data.size());
    }
    float* ap[2] = {allpasses_[s][0].data.data(), allpasses_[s][1].data.data()};
    std::uint32_t apIdx[2] = {allpasses_[s][0].index, allpasses_[s][1].index};
    const std::uint32_t apLen[2] = {static_cast<std::uint32_t>(allpasses_[s][0].data.size()),
                                    static_cast<std::uint32_t>(allpasses_[s][1].data.size())};
    float st[4] = {combState_[s][0], combState_[s][1], combState_[s][2], combState_[s][3]};
    float h = lowCut_[s];
    for (int f = 0; f < frames; ++f) {
        const float x = send[f] * inputGain_;
        for (int j = 0; j < 4; ++j) {
            const float y = lines[j][idx[j]];
            // Odd-numbered combs subtract the input.
            const float in = (j & 1) ? combGain_[j] * y - x : combGain_[j] * y + x;
            // One-pole smoothing of the comb input; the smoothed value is what the line stores, so
            // it comes back a line length later scaled by combGain_[j].
            st[j] = st[j] + (in - st[j]) * damping_;
            lines[j][idx[j]] = st[j];
            if (++idx[j] == len[j]) idx[j] = 0;
        }
        float acc = st[0] + st[1] + st[2] + st[3];
        for (int j = 0; j < 2; ++j) {
            const float b = ap[j][apIdx[j]];
            const float v = acc + allpassGain_[j] * b;
            ap[j][apIdx[j]] = v;
            acc = b - allpassGain_[j] * v;
            if (++apIdx[j] == apLen[j]) apIdx[j] = 0;
        }
        // h follows acc with step lowCutCoefficient_; subtracting it removes the slow part of the
        // signal.
        h = h + (acc - h) * lowCutCoefficient_;
        // Adds at this side's slot of the interleaved mix, keeping what was already there.
        mix[2 * f + s] += acc - h;
    }
    for (int j = 0; j < 4; ++j) {
        combs_[s][j].index = idx[j];
        combState_[s][j] = st[j];
    }
    allpasses_[s][0].index = apIdx[0];
    allpasses_[s][1].index = apIdx[1];
    lowCut_[s] = h;
}

// True only when every line sample and filter state is exactly zero; coefficients are not looked
// at.
bool Reverb::isSilent() const {
    for (int s = 0; s < 2; ++s) {
        for (const Line& l : combs_[s])
            for (float v : l.data)
                if (v != 0.0f) return false;
        for (const Line& l : allpasses_[s])
            for (float v : l.data)
                if (v != 0.0f) return false;
        for (float v : combState_[s])
            if (v != 0.0f) return false;
        if (lowCut_[s] != 0.0f) return false;
    }
    return true;
}

// ---------------------------------------------------------------------------------
// Master filters

void MasterFilters::reset() { a[0] = a[1] = c[0] = c[1] = 0.0f; }

void MasterFilters::setParameters(float highPass, float lowPass) {
    // (x + 1)/128 squared: 127 gives 1, 63 gives 0.25, 0 about 0.00006.
    const float h = (highPass + 1.0f) / 128.0f;
    const float l = (lowPass + 1.0f) / 128.0f;
    k1 = h * h;
    k2 = l * l;
}

void MasterFilters::run(float* buffer, int frames) {
    // lowPass = 127 makes k2 exactly 1, which skips the low-pass stage.
    const bool lowPass = k2 != 1.0f;
    // State in locals: through `this` each step would wait on the previous one's store.
    const float highK = k1, lowK = k2;
    float high[2] = {a[0], a[1]}, low[2] = {c[0], c[1]};
    for (int f = 0; f < frames; ++f) {
        for (int s = 0; s < 2; ++s) {
            const float x = buffer[2 * f + s];
            // hp uses the follower's value before its update: the input minus its slowly tracking
            // average, a high-pass.
            const float hp = x - high[s];
            high[s] = high[s] + (x - high[s]) * highK;
            if (lowPass) {
                // The low-pass runs on the high-passed signal, giving a band when both are set.
                low[s] = low[s] + (hp - low[s]) * lowK;
                buffer[2 * f + s] = low[s];
            } else {
                buffer[2 * f + s] = hp;
            }
        }
    }
    a[0] = high[0], a[1] = high[1];
    c[0] = low[0], c[1] = low[1];
}

// ---------------------------------------------------------------------------------
// Channel and global chain

void Channel::reset() {
    volume = reverbSend = delaySend = 0.0f;
    effectOrder = 0;
    // Assigning a default-constructed BassBoost replaces its settings and history together.
    bassBoost = BassBoost();
    insert.reset();
    chorus.clear();
    compressor.reset();
    // Makes the next setParameters apply even if its values repeat.
    hasApplied_ = false;
}

void Channel::setParameters(const float* q) {
    // The units derive their settings from these values alone: the same values as at
    // the last update change nothing.
    if (hasApplied_ && std::memcmp(q, applied_, sizeof applied_) == 0) return;
    std::memcpy(applied_, q, sizeof applied_);
    hasApplied_ = true;
    // q[0] = 128 gives volume 0.6; the sends are multiplied by volume too, so a silent channel
    // also sends nothing.
    volume = q[0] / 128.0f * 0.6f;
    reverbSend = q[1] / 128.0f * 0.6f * volume;
    delaySend = q[2] / 128.0f * 0.6f * volume;
    effectOrder = roundToInt(q[3]);
    bassBoost.setParameter(q[4]);
    // Slices: insert q[5..8], chorus q[9..15], compressor q[16..24].
    insert.setParameters(q + 5);
    chorus.setParameters(q + 9);
    compressor.setParameters(q + 16);
}

void Channel::runDynamics(float* buffer) {
    // Compressor, then bass boost, each on the whole block.
    compressor.run(buffer, kBlockFrames);
    bassBoost.run(buffer, kBlockFrames);
}

void Channel::mix(const float* buffer, float* reverbBus, float* delayBus, float* mainMix) const {
    if (reverbSend != 0.0f) {
        // The buses are mono: each frame's left and right are summed, then scaled by the send.
        for (int i = 0; i < kBlockFrames; ++i) reverbBus[i] += (buffer[2 * i] + buffer[2 * i + 1]) * reverbSend;
    }
    if (delaySend != 0.0f) {
        for (int i = 0; i < kBlockFrames; ++i) delayBus[i] += (buffer[2 * i] + buffer[2 * i + 1]) * delaySend;
    }
    for (int i = 0; i < 2 * kBlockFrames; ++i) mainMix[i] += buffer[i] * volume;
}

void Channel::run(float* buffer, float* reverbBus, float* delayBus, float* mainMix) {
    runDynamics(buffer);
    // chorusFirst() decides whether the chorus or the insert effect runs first; both work in place
    // on the same buffer.
    if (chorusFirst()) {
        chorus.runInPlace(buffer, kBlockFrames);
        insert.runStereo(buffer, kBlockFrames);
    } else {
        insert.runStereo(buffer, kBlockFrames);
        chorus.runInPlace(buffer, kBlockFrames);
    }
    mix(buffer, reverbBus, delayBus, mainMix);
}

void GlobalEffects::reset() {
    // Coefficients are zeroed too, so the reverb stays silent until parameters are loaded.
    reverb.clear(true);
    delay.clear();
    masterFilters = MasterFilters();
    compressor.reset();
}

void GlobalEffects::loadGlobalParameters(const std::uint8_t* block, std::size_t size) {
    // Values past the end of a short block stay zero; a null block gives all zeros.
    float p[kGlobalParameterCount] = {};
    for (std::size_t i = 0; i < kGlobalParameterCount && block && i < size; ++i) p[i] = static_cast<float>(block[i]);
    // Slices: reverb p[0..3], delay p[4..10], master filters p[11] and p[12], compressor from
    // p[13] on.
    reverb.setParameters(p);
    delay.setParameters(p + 4);
    masterFilters.setParameters(p[11], p[12]);
    compressor.setParameters(p + 13);
}

void GlobalEffects::run(const float* reverbBus, const float* delayBus, float* mainMix) {
    // Reverb and delay add their wet signals to the main mix, which then goes through the master
    // filters and compressor.
    reverb.run(reverbBus, mainMix, kBlockFrames);
    delay.runSend(delayBus, mainMix, kBlockFrames);
    masterFilters.run(mainMix, kBlockFrames);
    compressor.run(mainMix, kBlockFrames);
}

}  // namespace synth
