// The oscillator waveforms with eight lanes per register. This file alone is built
// with AVX2 (no FMA, so every product and sum rounds exactly as in the SSE2 path); it
// is called only when the processor has AVX2.
#include "synth/oscillatorLanes.h"

#if defined(ORVALUNE_SYNTH_AVX)
#include "synth/vectorLanes.h"

namespace synth {

void runOscillatorAvx2(const OscillatorBlock& o, float* buffer) { OscillatorLanes<Avx2Lanes>::run(o, buffer); }

}  // namespace synth
#endif
