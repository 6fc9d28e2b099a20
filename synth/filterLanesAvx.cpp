// The lane filters with eight lanes per register. This file alone is built with AVX
// (no FMA, so every product and sum rounds exactly as in the SSE2 path); it is called
// only when the processor has AVX.
#include "synth/filterLanes.h"

#if defined(ORVALUNE_SYNTH_AVX)
#include <immintrin.h>

namespace synth {
namespace {

struct Avx8 {
    using V = __m256;
    static constexpr int kWidth = 8;
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    // x[s] holds sample i + s of the eight lanes.
    static void loadSamples(const float* const* in, int i, V x[4]) {
        __m128 a0 = _mm_loadu_ps(in[0] + i), a1 = _mm_loadu_ps(in[1] + i);
        __m128 a2 = _mm_loadu_ps(in[2] + i), a3 = _mm_loadu_ps(in[3] + i);
        __m128 b0 = _mm_loadu_ps(in[4] + i), b1 = _mm_loadu_ps(in[5] + i);
        __m128 b2 = _mm_loadu_ps(in[6] + i), b3 = _mm_loadu_ps(in[7] + i);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        x[0] = _mm256_insertf128_ps(_mm256_castps128_ps256(a0), b0, 1);
        x[1] = _mm256_insertf128_ps(_mm256_castps128_ps256(a1), b1, 1);
        x[2] = _mm256_insertf128_ps(_mm256_castps128_ps256(a2), b2, 1);
        x[3] = _mm256_insertf128_ps(_mm256_castps128_ps256(a3), b3, 1);
    }
    static void storeSamples(float* const* out, int i, const V y[4]) {
        __m128 a0 = _mm256_castps256_ps128(y[0]), a1 = _mm256_castps256_ps128(y[1]);
        __m128 a2 = _mm256_castps256_ps128(y[2]), a3 = _mm256_castps256_ps128(y[3]);
        __m128 b0 = _mm256_extractf128_ps(y[0], 1), b1 = _mm256_extractf128_ps(y[1], 1);
        __m128 b2 = _mm256_extractf128_ps(y[2], 1), b3 = _mm256_extractf128_ps(y[3], 1);
        _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
        _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
        _mm_storeu_ps(out[0] + i, a0), _mm_storeu_ps(out[1] + i, a1);
        _mm_storeu_ps(out[2] + i, a2), _mm_storeu_ps(out[3] + i, a3);
        _mm_storeu_ps(out[4] + i, b0), _mm_storeu_ps(out[5] + i, b1);
        _mm_storeu_ps(out[6] + i, b2), _mm_storeu_ps(out[7] + i, b3);
    }
};

}  // namespace

void runFilterLanesAvx(FilterLaneJob* jobs, int count) { runFilterLanes<Avx8>(jobs, count); }
void runNoiseLanesAvx(FilterLaneJob* jobs, int count) { runFilterLanes<Avx8, true>(jobs, count); }

}  // namespace synth
#endif
