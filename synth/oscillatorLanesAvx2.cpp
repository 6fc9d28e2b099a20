// The oscillator waveforms with eight lanes per register. This file alone is built
// with AVX2 (no FMA, so every product and sum rounds exactly as in the SSE2 path); it
// is called only when the processor has AVX2.
#include "synth/oscillatorLanes.h"

#if defined(ORVALUNE_SYNTH_AVX)
#include <immintrin.h>

namespace synth {
namespace {

struct Avx2x8 {
    using V = __m256;
    using I = __m256i;
    static constexpr int kWidth = 8;
    static V set(float v) { return _mm256_set1_ps(v); }
    static I setI(std::uint32_t v) { return _mm256_set1_epi32(static_cast<int>(v)); }
    static I laneSteps(std::uint32_t inc) {
        return _mm256_mullo_epi32(_mm256_set1_epi32(static_cast<int>(inc)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    }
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

}  // namespace

void runOscillatorAvx2(const OscillatorBlock& o, float* buffer) { OscillatorLanes<Avx2x8>::run(o, buffer); }

}  // namespace synth
#endif
