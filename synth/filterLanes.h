#pragma once
// The state-variable filters of many voices side by side in vector lanes. The filter's
// recursion is one long dependency chain per filter; with the filters of all voices in
// the lanes of a few registers, many chains run in the time of one.
//
// This header is shared by the SSE2 code and the AVX translation unit, which is built
// with AVX enabled: it must stay free of inline functions with external linkage (they
// could be merged with their SSE2 twins), so everything here is in an anonymous
// namespace or a plain declaration.

namespace synth {

// One filter as a lane: coefficients, state and the output weights. The output is
// (wHigh high + wBand band) + wLow low, which with weights 0 and 1 adds exactly the
// terms of the filter type in the order a single filter adds them.
struct FilterLaneJob {
    float f, q, low, band, wHigh, wBand, wLow;
    const float* in;  // 128 samples
    float* out;       // 128 samples, may be `in`
};

// Runs `count` jobs (any number) over one block; state is written back into the jobs.
void runFilterLanesSse(FilterLaneJob* jobs, int count);
void runFilterLanesAvx(FilterLaneJob* jobs, int count);

// The noise filter of oscillators (waveform 4) the same way: one step per sample on the
// white noise in `in`, output (q (high + low) + band) L with the level L in wHigh.
void runNoiseLanesSse(FilterLaneJob* jobs, int count);
void runNoiseLanesAvx(FilterLaneJob* jobs, int count);

namespace {

constexpr int kLaneBlockFrames = 128;

// The kernel for G groups of T::kWidth lanes. T provides the vector type and its
// arithmetic, and loads / stores four samples of every lane transposed.
template <class T, int G, bool Noise>
inline void runFilterLaneGroups(FilterLaneJob* jobs) {
    using V = typename T::V;
    constexpr int W = T::kWidth;
    V f[G], q[G], lo[G], bd[G], wh[G], wb[G], wl[G];
    const float* in[G][W];
    float* out[G][W];
    for (int g = 0; g < G; ++g) {
        alignas(32) float t[7][W];
        for (int k = 0; k < W; ++k) {
            const FilterLaneJob& j = jobs[g * W + k];
            t[0][k] = j.f, t[1][k] = j.q, t[2][k] = j.low, t[3][k] = j.band;
            t[4][k] = j.wHigh, t[5][k] = j.wBand, t[6][k] = j.wLow;
            in[g][k] = j.in;
            out[g][k] = j.out;
        }
        f[g] = T::load(t[0]), q[g] = T::load(t[1]), lo[g] = T::load(t[2]), bd[g] = T::load(t[3]);
        wh[g] = T::load(t[4]), wb[g] = T::load(t[5]), wl[g] = T::load(t[6]);
    }
    for (int i = 0; i < kLaneBlockFrames; i += 4) {
        V x[G][4], y[G][4];
        for (int g = 0; g < G; ++g) T::loadSamples(in[g], i, x[g]);
        for (int s = 0; s < 4; ++s) {
            for (int g = 0; g < G; ++g) {
                const V xs = x[g][s];
                if (Noise) {
                    lo[g] = T::add(lo[g], T::mul(f[g], bd[g]));
                    const V hi = T::sub(T::sub(xs, T::mul(q[g], bd[g])), lo[g]);
                    bd[g] = T::add(bd[g], T::mul(f[g], hi));
                    y[g][s] = T::mul(T::add(T::mul(q[g], T::add(hi, lo[g])), bd[g]), wh[g]);
                    continue;
                }
                // Two steps with the same input: the filter is oversampled twice.
                lo[g] = T::add(lo[g], T::mul(f[g], bd[g]));
                V hi = T::sub(T::sub(xs, T::mul(q[g], bd[g])), lo[g]);
                bd[g] = T::add(bd[g], T::mul(f[g], hi));
                lo[g] = T::add(lo[g], T::mul(f[g], bd[g]));
                hi = T::sub(T::sub(xs, T::mul(q[g], bd[g])), lo[g]);
                bd[g] = T::add(bd[g], T::mul(f[g], hi));
                y[g][s] = T::add(T::add(T::mul(wh[g], hi), T::mul(wb[g], bd[g])), T::mul(wl[g], lo[g]));
            }
        }
        for (int g = 0; g < G; ++g) T::storeSamples(out[g], i, y[g]);
    }
    for (int g = 0; g < G; ++g) {
        alignas(32) float l[W], b[W];
        T::store(l, lo[g]);
        T::store(b, bd[g]);
        for (int k = 0; k < W; ++k) jobs[g * W + k].low = l[k], jobs[g * W + k].band = b[k];
    }
}

// Runs any number of jobs in chunks of up to four groups; a chunk's last group is
// filled up with idle lanes that read zeros and write into scratch.
template <class T, bool Noise = false>
inline void runFilterLanes(FilterLaneJob* jobs, int count) {
    constexpr int W = T::kWidth;
    constexpr int kChunk = 4 * W;
    alignas(32) float zeros[kLaneBlockFrames] = {};
    alignas(32) float scratch[kLaneBlockFrames];
    for (int start = 0; start < count; start += kChunk) {
        const int n = count - start < kChunk ? count - start : kChunk;
        const int groups = (n + W - 1) / W;
        FilterLaneJob chunk[kChunk];
        for (int k = 0; k < groups * W; ++k) {
            if (k < n)
                chunk[k] = jobs[start + k];
            else
                chunk[k] = FilterLaneJob{0, 0, 0, 0, 0, 0, 0, zeros, scratch};
        }
        switch (groups) {
            case 1:
                runFilterLaneGroups<T, 1, Noise>(chunk);
                break;
            case 2:
                runFilterLaneGroups<T, 2, Noise>(chunk);
                break;
            case 3:
                runFilterLaneGroups<T, 3, Noise>(chunk);
                break;
            default:
                runFilterLaneGroups<T, 4, Noise>(chunk);
                break;
        }
        for (int k = 0; k < n; ++k) jobs[start + k].low = chunk[k].low, jobs[start + k].band = chunk[k].band;
    }
}

}  // namespace
}  // namespace synth
