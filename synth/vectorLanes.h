#pragma once
// The vector registers the lane kernels (filterLanes.h, oscillatorLanes.h) are written
// for: one description per instruction set, with the arithmetic, comparisons,
// conversions and the four-sample transposes the kernels use.
//
//   Sse2Lanes  four lanes; every x86-64 processor has it
//   AvxLanes   eight float lanes (AVX): what the filters need
//   Avx2Lanes  AvxLanes plus eight integer lanes (AVX2): what the oscillators need
//
// Each description exists only where the translation unit is built for its instruction
// set, so the AVX files (built with -mavx / -mavx2) and the SSE2 code include the same
// header. Like the kernels, everything here is in an anonymous namespace, so that no
// function built for a wider instruction set can be merged with its SSE2 twin.

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#include <xmmintrin.h>
#endif
#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace synth {
namespace {

#if defined(__SSE2__)
struct Sse2Lanes {
    using V = __m128;
    using I = __m128i;
    static constexpr int kWidth = 4;

    static V set(float v) { return _mm_set1_ps(v); }
    static V load(const float* p) { return _mm_loadu_ps(p); }
    static void store(float* p, V v) { _mm_storeu_ps(p, v); }
    static V add(V a, V b) { return _mm_add_ps(a, b); }
    static V sub(V a, V b) { return _mm_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm_mul_ps(a, b); }
    static V andF(V a, V b) { return _mm_and_ps(a, b); }
    static V andNot(V a, V b) { return _mm_andnot_ps(a, b); }
    static V xorF(V a, V b) { return _mm_xor_ps(a, b); }
    static V less(V a, V b) { return _mm_cmplt_ps(a, b); }
    static V select(V mask, V a, V b) { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); }
    static int signs(V v) { return _mm_movemask_ps(v); }

    static I setI(std::uint32_t v) { return _mm_set1_epi32(static_cast<int>(v)); }
    // 0, inc, 2 inc, 3 inc: the phase offsets of the lanes.
    static I laneSteps(std::uint32_t inc) {
        return _mm_setr_epi32(0, static_cast<int>(inc), static_cast<int>(2u * inc), static_cast<int>(3u * inc));
    }
    static I addI(I a, I b) { return _mm_add_epi32(a, b); }
    static I subI(I a, I b) { return _mm_sub_epi32(a, b); }
    static I andI(I a, I b) { return _mm_and_si128(a, b); }
    static I andNotI(I a, I b) { return _mm_andnot_si128(a, b); }
    static I orI(I a, I b) { return _mm_or_si128(a, b); }
    static I xorI(I a, I b) { return _mm_xor_si128(a, b); }
    static I shiftRight16(I a) { return _mm_srli_epi32(a, 16); }
    static I lessSigned(I a, I b) { return _mm_cmplt_epi32(a, b); }
    static V toFloat(I a) { return _mm_cvtepi32_ps(a); }
    static I truncate(V a) { return _mm_cvttps_epi32(a); }
    static V asFloat(I a) { return _mm_castsi128_ps(a); }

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
#endif

#if defined(__AVX__)
struct AvxLanes {
    using V = __m256;
    static constexpr int kWidth = 8;

    static V set(float v) { return _mm256_set1_ps(v); }
    static V load(const float* p) { return _mm256_loadu_ps(p); }
    static void store(float* p, V v) { _mm256_storeu_ps(p, v); }
    static V add(V a, V b) { return _mm256_add_ps(a, b); }
    static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
    static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
    static V andF(V a, V b) { return _mm256_and_ps(a, b); }
    static V andNot(V a, V b) { return _mm256_andnot_ps(a, b); }
    static V xorF(V a, V b) { return _mm256_xor_ps(a, b); }
    static V less(V a, V b) { return _mm256_cmp_ps(a, b, _CMP_LT_OQ); }
    static V select(V mask, V a, V b) { return _mm256_blendv_ps(b, a, mask); }
    static int signs(V v) { return _mm256_movemask_ps(v); }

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
#endif

#if defined(__AVX2__)
struct Avx2Lanes : AvxLanes {
    using I = __m256i;

    static I setI(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    // 0, inc, ..., 7 inc: the phase offsets of the lanes.
    static I laneSteps(std::uint32_t inc) {
        return _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(inc)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
    static I addI(I a, I b) { return _mm256_add_epi32(a, b); }
    static I subI(I a, I b) { return _mm256_sub_epi32(a, b); }
    static I andI(I a, I b) { return _mm256_and_si256(a, b); }
    static I andNotI(I a, I b) { return _mm256_andnot_si256(a, b); }
    static I orI(I a, I b) { return _mm256_or_si256(a, b); }
    static I xorI(I a, I b) { return _mm256_xor_si256(a, b); }
    static I shiftRight16(I a) { return _mm256_srli_epi32(a, 16); }
    static I lessSigned(I a, I b) { return _mm256_cmpgt_epi32(b, a); }
    static V toFloat(I a) { return _mm256_cvtepi32_ps(a); }
    static I truncate(V a) { return _mm256_cvttps_epi32(a); }
    static V asFloat(I a) { return _mm256_castsi256_ps(a); }
};
#endif

}  // namespace
}  // namespace synth
